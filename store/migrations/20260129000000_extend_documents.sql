-- extend documents: title, project, company and people of a document, and when it was
-- ingested.

ALTER TABLE documents ADD COLUMN title TEXT;
ALTER TABLE documents ADD COLUMN project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL;
ALTER TABLE documents ADD COLUMN company_id INTEGER REFERENCES companies(id) ON DELETE SET NULL;
ALTER TABLE documents ADD COLUMN person_ids_json TEXT;
ALTER TABLE documents ADD COLUMN ingested_at INTEGER;
CREATE INDEX idx_documents_project_time ON documents(project_id, occurred_at);
CREATE INDEX idx_documents_company_time ON documents(company_id, occurred_at);
CREATE INDEX idx_documents_type_time ON documents(doc_type, occurred_at);
