-- transcript enrich backoff: failed enrichment attempts of a document and when the last
-- one failed.

ALTER TABLE documents ADD COLUMN enrich_attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE documents ADD COLUMN enrich_last_error_at INTEGER;
