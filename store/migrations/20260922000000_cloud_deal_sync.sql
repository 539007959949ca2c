-- cloud deal sync: the deals kept in sync with the organisation's cloud workspace.

CREATE TABLE cloud_deal_sync (
    project_id INTEGER PRIMARY KEY,
    deal_key TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    consented_at INTEGER NOT NULL,
    last_fingerprint TEXT NOT NULL DEFAULT '',
    last_synced_at INTEGER,
    last_error TEXT,
    failures INTEGER NOT NULL DEFAULT 0,
    next_attempt_at INTEGER NOT NULL DEFAULT 0
);
