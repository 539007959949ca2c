-- content chunk vectors: passage vectors of long mails and documents.

CREATE TABLE content_chunk_vectors (
    entity_kind TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    chunk_idx INTEGER NOT NULL,
    doc_hash TEXT NOT NULL,
    chunk_text TEXT NOT NULL,
    embedding BLOB NOT NULL,
    dim INTEGER NOT NULL,
    embed_model TEXT NOT NULL DEFAULT '',
    updated_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (entity_kind, entity_id, chunk_idx)
);
CREATE INDEX idx_ccv_entity ON content_chunk_vectors(entity_kind, entity_id);
