-- reference chunk vectors: passage vectors of the organisation's reference documents.

CREATE TABLE reference_chunk_vectors (
    source_id TEXT NOT NULL,
    filename TEXT NOT NULL,
    chunk_idx INTEGER NOT NULL,
    doc_hash TEXT NOT NULL,
    chunk_text TEXT NOT NULL,
    source_label TEXT NOT NULL,
    embedding BLOB NOT NULL,
    dim INTEGER NOT NULL,
    embed_model TEXT NOT NULL DEFAULT '',
    updated_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source_id, filename, chunk_idx)
);
CREATE INDEX idx_refvec_doc ON reference_chunk_vectors(source_id, filename);
