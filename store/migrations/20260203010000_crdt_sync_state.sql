-- crdt sync state: the single row that persists the CRDT sync document.

CREATE TABLE crdt_sync_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    crdt_snapshot BLOB,
    last_sync_vv BLOB,
    last_sync_at INTEGER,
    sync_count INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

INSERT OR IGNORE INTO crdt_sync_state (id, created_at, updated_at)
VALUES (1, CAST(strftime('%s', 'now') AS INTEGER), CAST(strftime('%s', 'now') AS INTEGER));
