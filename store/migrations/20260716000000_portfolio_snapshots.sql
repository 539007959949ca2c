-- portfolio snapshots: one snapshot per deal and UTC day.

CREATE TABLE portfolio_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    snapshot_date TEXT NOT NULL,
    project_name TEXT,
    project_status TEXT,
    rag_status TEXT,
    signal_status TEXT,
    momentum TEXT,
    pulse_score REAL,
    win_likelihood REAL,
    stage TEXT,
    top_risk TEXT,
    crm_source TEXT,
    crm_stage TEXT,
    crm_amount REAL,
    crm_close_date INTEGER,
    crm_owner TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (project_id, snapshot_date)
);
CREATE INDEX idx_portfolio_snapshots_date ON portfolio_snapshots(snapshot_date);
