-- email vectors: one embedding per mail, and the chunk store with optional embeddings.

CREATE TABLE email_vectors_raw (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL UNIQUE REFERENCES emails(id) ON DELETE CASCADE,
    embedding BLOB NOT NULL,
    embedding_dim INTEGER NOT NULL DEFAULT 384,
    model_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_email_vectors_email ON email_vectors_raw(email_id);
CREATE INDEX idx_email_vectors_model ON email_vectors_raw(model_id);

CREATE TABLE vector_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_kind TEXT NOT NULL,
    entity_id INTEGER NOT NULL,
    project_id INTEGER,
    company_id INTEGER,
    chunk_text TEXT NOT NULL,
    chunk_hash TEXT NOT NULL UNIQUE,
    embedding BLOB,
    embedding_model TEXT,
    embedding_dimensions INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_vector_chunks_entity ON vector_chunks(entity_kind, entity_id);
CREATE INDEX idx_vector_chunks_hash ON vector_chunks(chunk_hash);
CREATE INDEX idx_vector_chunks_project ON vector_chunks(project_id);
