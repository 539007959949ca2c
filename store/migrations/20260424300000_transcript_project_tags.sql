-- transcript project tags: the association of a transcript with a project, at most one row
-- per transcript and project.

CREATE TABLE transcript_project_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    confidence REAL,
    auto_tagged INTEGER DEFAULT 0,
    reason_code TEXT,
    top_candidates_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_transcript_project_tags_doc_id ON transcript_project_tags(doc_id);
CREATE INDEX idx_transcript_project_tags_project_id ON transcript_project_tags(project_id);
CREATE UNIQUE INDEX idx_transcript_project_tags_unique_pair ON transcript_project_tags(doc_id, project_id);
