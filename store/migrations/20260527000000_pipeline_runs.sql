-- pipeline runs: one row per mail-pipeline run, polled by the user interface.

CREATE TABLE pipeline_runs (
    run_id TEXT PRIMARY KEY,
    pipeline_id TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('running', 'completed', 'failed', 'canceled')),
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    error TEXT,
    project_id INTEGER,
    result_json TEXT
);
CREATE INDEX idx_pipeline_runs_started_at ON pipeline_runs(started_at DESC);
CREATE INDEX idx_pipeline_runs_project_pipeline ON pipeline_runs(project_id, pipeline_id, started_at DESC);
