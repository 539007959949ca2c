-- email owner assignments: who owns a mail, recommended or assigned by hand, and whether
-- it was forwarded.

CREATE TABLE email_owner_assignments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    owner_email TEXT NOT NULL,
    owner_name TEXT,
    confidence REAL,
    reasoning TEXT,
    assigned_by TEXT,
    mode TEXT NOT NULL DEFAULT 'assign_only',
    forward_comment TEXT,
    status TEXT NOT NULL DEFAULT 'assigned',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_email_owner_assignments_email ON email_owner_assignments(email_id, created_at DESC);
CREATE INDEX idx_email_owner_assignments_owner ON email_owner_assignments(owner_email, created_at DESC);
