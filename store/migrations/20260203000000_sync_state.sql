-- sync state: the resumable cursors, times and last error of each connector's syncs.

CREATE TABLE connector_sync_state (
    connector_id TEXT PRIMARY KEY REFERENCES connector_configs(connector_id),
    last_full_sync_at INTEGER,
    last_delta_sync_at INTEGER,
    cursor_json TEXT,
    last_error TEXT,
    last_error_at INTEGER,
    last_success_at INTEGER
);
