-- sync runs: one row per connector sync run with its counts.

CREATE TABLE sync_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    connector_id TEXT NOT NULL,
    trigger_source TEXT NOT NULL DEFAULT 'scheduled',
    status TEXT NOT NULL DEFAULT 'running',
    started_at INTEGER NOT NULL,
    completed_at INTEGER,
    duration_ms INTEGER,
    records_imported INTEGER NOT NULL DEFAULT 0,
    records_processed INTEGER NOT NULL DEFAULT 0,
    records_skipped INTEGER NOT NULL DEFAULT 0,
    records_failed INTEGER NOT NULL DEFAULT 0,
    outbound_created INTEGER NOT NULL DEFAULT 0,
    outbound_updated INTEGER NOT NULL DEFAULT 0,
    outbound_failed INTEGER NOT NULL DEFAULT 0,
    is_delta INTEGER NOT NULL DEFAULT 0,
    warnings_json TEXT,
    error_message TEXT
);
CREATE INDEX idx_sync_runs_connector_started ON sync_runs(connector_id, started_at DESC);
CREATE INDEX idx_sync_runs_status ON sync_runs(connector_id, status);
