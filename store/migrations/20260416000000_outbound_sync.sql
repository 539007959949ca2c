-- outbound sync: the audit trail of local entities pushed to a CRM, one row per
-- connector and entity.

CREATE TABLE outbound_sync_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    connector_id TEXT NOT NULL,
    direction TEXT NOT NULL DEFAULT 'outbound',
    local_entity_type TEXT NOT NULL,
    local_entity_id TEXT NOT NULL,
    remote_object_type TEXT NOT NULL,
    remote_object_id TEXT,
    remote_parent_id TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    operation TEXT NOT NULL DEFAULT 'create',
    error_message TEXT,
    payload_json TEXT,
    created_at INTEGER NOT NULL,
    pushed_at INTEGER
);
CREATE INDEX idx_outbound_sync_connector_status ON outbound_sync_log(connector_id, status);
CREATE UNIQUE INDEX idx_outbound_sync_dedup
    ON outbound_sync_log(connector_id, local_entity_type, local_entity_id);
