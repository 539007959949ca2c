-- project identify candidates: the top three project candidates of a mail awaiting
-- confirmation or rejection.

CREATE TABLE project_identify_candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    rank INTEGER NOT NULL CHECK (rank >= 1 AND rank <= 3),
    score REAL NOT NULL,
    confidence REAL NOT NULL,
    breakdown_json TEXT NOT NULL,
    evidence_json TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'confirmed', 'rejected')),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (message_id, project_id)
);
CREATE INDEX idx_project_identify_candidates_confidence ON project_identify_candidates(confidence DESC);
CREATE INDEX idx_project_identify_candidates_email ON project_identify_candidates(email_id);
CREATE INDEX idx_project_identify_candidates_project ON project_identify_candidates(project_id);
CREATE INDEX idx_project_identify_candidates_status ON project_identify_candidates(status);
