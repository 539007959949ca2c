-- crm thread recovery state: per CRM-logged anchor mail, whether its mailbox copy and
-- thread were found and when the mailbox was last asked.

CREATE TABLE crm_thread_recovery_state (
    anchor_email_id INTEGER PRIMARY KEY REFERENCES emails(id) ON DELETE CASCADE,
    anchor_message_id TEXT NOT NULL,
    project_id INTEGER,
    mailbox_source_kind TEXT,
    mailbox_thread_id TEXT,
    mailbox_twin_email_id INTEGER,
    local_done_at INTEGER,
    last_remote_at INTEGER,
    remote_status TEXT,
    remote_fetched INTEGER NOT NULL DEFAULT 0,
    siblings_tagged INTEGER NOT NULL DEFAULT 0,
    conflicts INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_ctrs_project ON crm_thread_recovery_state(project_id);
CREATE INDEX idx_ctrs_local_done ON crm_thread_recovery_state(local_done_at);
CREATE INDEX idx_ctrs_last_remote ON crm_thread_recovery_state(last_remote_at);
