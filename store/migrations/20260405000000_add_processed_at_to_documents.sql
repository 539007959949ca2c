-- add processed at to documents: when enrichment of a document last succeeded; null while
-- it still needs enrichment.

ALTER TABLE documents ADD COLUMN processed_at INTEGER;
CREATE INDEX idx_documents_processed_at ON documents(doc_id, doc_type, processed_at);
