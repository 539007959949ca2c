-- deal read feedback: the user's verdict on a deal read.

CREATE TABLE deal_read_feedback (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL,
    read_at INTEGER NOT NULL,
    rating TEXT NOT NULL CHECK (rating IN ('useful', 'wrong')),
    note TEXT,
    model TEXT,
    prompt_version TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (project_id, read_at)
);
CREATE INDEX idx_deal_read_feedback_project ON deal_read_feedback(project_id, created_at DESC);
