-- email filing log: mailbox mail filed to the CRM, one row per connector and mail.

CREATE TABLE email_filing_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    connector_id TEXT NOT NULL,
    email_id INTEGER NOT NULL,
    internet_message_id TEXT,
    sf_object_type TEXT,
    sf_object_id TEXT,
    project_id INTEGER,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at INTEGER NOT NULL,
    pushed_at INTEGER
);
CREATE UNIQUE INDEX idx_email_filing_dedup ON email_filing_log(connector_id, email_id);
CREATE INDEX idx_email_filing_status ON email_filing_log(connector_id, status);
CREATE INDEX idx_email_filing_sf_object ON email_filing_log(sf_object_id) WHERE sf_object_id IS NOT NULL;
