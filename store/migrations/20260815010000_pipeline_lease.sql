-- pipeline lease: the single-writer lease of the background pipelines, seeded free so that
-- taking it is one conditional update.

CREATE TABLE pipeline_lease (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    holder_id TEXT,
    holder_kind TEXT,
    holder_pid INTEGER,
    holder_host TEXT,
    acquired_at INTEGER,
    heartbeat_at INTEGER,
    expires_at INTEGER
);

INSERT OR IGNORE INTO pipeline_lease (id, holder_id, holder_kind, expires_at) VALUES (1, NULL, NULL, 0);
