-- sender project affinity: how often the user confirmed or rejected a sender for a project.

CREATE TABLE sender_project_affinity (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sender_email TEXT NOT NULL,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    confirm_count INTEGER NOT NULL DEFAULT 0,
    reject_count INTEGER NOT NULL DEFAULT 0,
    last_confirmed_at INTEGER,
    last_rejected_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (sender_email, project_id)
);
CREATE INDEX idx_sender_project_affinity_sender ON sender_project_affinity(sender_email);
CREATE INDEX idx_sender_project_affinity_project ON sender_project_affinity(project_id);
