-- document families: documents that are versions of one logical file share a family.

CREATE TABLE document_families (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    family_key TEXT NOT NULL,
    display_name TEXT NOT NULL,
    doc_kind TEXT,
    doc_subtype TEXT,
    primary_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    latest_doc_id TEXT,
    version_count INTEGER NOT NULL DEFAULT 0,
    first_seen_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX uq_doc_families_key ON document_families(family_key, COALESCE(primary_project_id, 0));
CREATE INDEX idx_doc_families_project ON document_families(primary_project_id, last_seen_at DESC);
CREATE INDEX idx_doc_families_kind ON document_families(doc_kind, last_seen_at DESC);

ALTER TABLE documents ADD COLUMN family_id INTEGER;
CREATE INDEX idx_documents_family ON documents(family_id, occurred_at DESC);
