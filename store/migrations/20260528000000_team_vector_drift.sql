-- team vector drift: the single row present while the local embedding model differs from
-- the one of the cloud profile.

CREATE TABLE team_vector_drift_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    detected_at INTEGER NOT NULL,
    local_model_id TEXT NOT NULL,
    cloud_model_id TEXT NOT NULL,
    local_dim INTEGER,
    cloud_dim INTEGER,
    affected_project_ids TEXT,
    note TEXT
);
