-- reprocess scans: re-embedding or full re-extraction of one project's mail and
-- transcripts, with progress.

CREATE TABLE reprocess_scans (
    scan_id TEXT PRIMARY KEY,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    mode TEXT NOT NULL,
    status TEXT NOT NULL,
    total_emails INTEGER NOT NULL DEFAULT 0,
    total_transcripts INTEGER NOT NULL DEFAULT 0,
    processed_emails INTEGER NOT NULL DEFAULT 0,
    processed_transcripts INTEGER NOT NULL DEFAULT 0,
    project_done INTEGER NOT NULL DEFAULT 0,
    claims_deleted INTEGER NOT NULL DEFAULT 0,
    started_at INTEGER,
    finished_at INTEGER,
    error TEXT,
    warnings_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_reprocess_scans_project ON reprocess_scans(project_id);
CREATE INDEX idx_reprocess_scans_status ON reprocess_scans(status);
