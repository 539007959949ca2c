-- nullable reprocess project: a reprocess scan may cover the whole workspace, so its project
-- becomes optional. SQLite cannot drop a NOT NULL constraint in place: the table is rebuilt
-- (nothing references it) and its indexes are created again.

CREATE TABLE reprocess_scans_new (
    scan_id TEXT PRIMARY KEY,
    project_id INTEGER REFERENCES projects(id) ON DELETE CASCADE,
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
INSERT INTO reprocess_scans_new
    (scan_id, project_id, mode, status, total_emails, total_transcripts, processed_emails,
     processed_transcripts, project_done, claims_deleted, started_at, finished_at, error,
     warnings_json, created_at)
SELECT scan_id, project_id, mode, status, total_emails, total_transcripts, processed_emails,
       processed_transcripts, project_done, claims_deleted, started_at, finished_at, error,
       warnings_json, created_at
FROM reprocess_scans;
DROP TABLE reprocess_scans;
ALTER TABLE reprocess_scans_new RENAME TO reprocess_scans;
CREATE INDEX idx_reprocess_scans_project ON reprocess_scans(project_id);
CREATE INDEX idx_reprocess_scans_status ON reprocess_scans(status);
