-- document vectors: one embedding per document.

CREATE TABLE document_vectors_raw (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_id TEXT NOT NULL UNIQUE,
    embedding BLOB NOT NULL,
    embedding_dim INTEGER NOT NULL,
    model_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_doc_vectors_doc_id ON document_vectors_raw(doc_id);
