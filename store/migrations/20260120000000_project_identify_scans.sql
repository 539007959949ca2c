-- project identify scans: scans of the mail store for the mails of one project, and
-- the mails each scan found.

CREATE TABLE project_identify_scans (
    scan_id TEXT PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    scope_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'queued',
    processed_count INTEGER DEFAULT 0,
    total_count INTEGER DEFAULT 0,
    started_at INTEGER,
    finished_at INTEGER,
    error TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE project_identify_scan_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scan_id TEXT NOT NULL REFERENCES project_identify_scans(scan_id) ON DELETE CASCADE,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    score REAL NOT NULL,
    confidence REAL NOT NULL,
    reason_codes_json TEXT NOT NULL,
    evidence_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_project_identify_scan_results_scan_score
    ON project_identify_scan_results(scan_id, score DESC);
