-- project vectors: one embedding per project.

CREATE TABLE project_vectors_raw (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL UNIQUE REFERENCES projects(id) ON DELETE CASCADE,
    embedding BLOB NOT NULL,
    embedding_dim INTEGER NOT NULL,
    model_id TEXT,
    source_text TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_project_vectors_project_id ON project_vectors_raw(project_id);
