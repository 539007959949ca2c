-- email pipeline: stored mail with recipients, attachments, links and signals,
-- mail-to-project tags and their confirmation queue, the per-source sync cursor,
-- company domains and the durable per-mail job queue.

CREATE TABLE emails (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_kind TEXT NOT NULL,
    source_message_id TEXT NOT NULL UNIQUE,
    thread_id TEXT,
    internet_message_id TEXT,
    direction TEXT NOT NULL,
    received_at INTEGER,
    sent_at INTEGER,
    subject TEXT,
    body_preview TEXT,
    body_text_length INTEGER,
    body_checksum TEXT,
    from_name TEXT,
    from_email TEXT,
    has_attachments INTEGER DEFAULT 0,
    is_read INTEGER DEFAULT 0,
    processing_status TEXT DEFAULT 'pending',
    last_processed_at INTEGER,
    error_code TEXT,
    error_message TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_emails_source_message ON emails(source_message_id);
CREATE INDEX idx_emails_thread ON emails(thread_id);
CREATE INDEX idx_emails_received_at ON emails(received_at);
CREATE INDEX idx_emails_processing_status ON emails(processing_status);
CREATE INDEX idx_emails_source_kind ON emails(source_kind);

CREATE TABLE email_recipients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    recipient_type TEXT NOT NULL,
    name TEXT,
    email TEXT NOT NULL
);
CREATE INDEX idx_email_recipients_email_id ON email_recipients(email_id);
CREATE INDEX idx_email_recipients_email ON email_recipients(email);

CREATE TABLE attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    filename TEXT NOT NULL,
    mime_type TEXT,
    size_bytes INTEGER,
    checksum TEXT,
    snippet_first_100_lines TEXT,
    extraction_status TEXT DEFAULT 'pending',
    extraction_error TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_attachments_email_id ON attachments(email_id);

CREATE TABLE attachment_signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    attachment_id INTEGER NOT NULL UNIQUE REFERENCES attachments(id) ON DELETE CASCADE,
    doc_kind TEXT,
    doc_subtype TEXT,
    is_signed INTEGER,
    confidence REAL,
    extracted_parties_json TEXT,
    extracted_dates_json TEXT,
    extractor_kind TEXT,
    extractor_version TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE email_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    url TEXT NOT NULL,
    domain TEXT,
    normalized_url TEXT,
    position_index INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_email_links_email_id ON email_links(email_id);
CREATE INDEX idx_email_links_domain ON email_links(domain);

CREATE TABLE email_signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL UNIQUE REFERENCES emails(id) ON DELETE CASCADE,
    category TEXT,
    urgency TEXT,
    intent TEXT,
    sentiment TEXT,
    overall_confidence REAL,
    decisions_json TEXT,
    open_issues_json TEXT,
    extractor_kind TEXT,
    extractor_version TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE email_project_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    confidence REAL,
    auto_tagged INTEGER DEFAULT 0,
    reason_code TEXT,
    top_candidates_json TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_email_project_tags_email_id ON email_project_tags(email_id);
CREATE INDEX idx_email_project_tags_project_id ON email_project_tags(project_id);

CREATE TABLE email_project_tag_queue (
    email_id INTEGER PRIMARY KEY REFERENCES emails(id) ON DELETE CASCADE,
    suggested_projects_json TEXT,
    resolved_at INTEGER,
    resolved_project_id INTEGER,
    resolution_source TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE sync_state (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_kind TEXT NOT NULL UNIQUE,
    delta_link TEXT,
    last_sync_at INTEGER,
    last_message_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE company_domains (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
    domain TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_company_domains_domain ON company_domains(domain);

CREATE TABLE pipeline_jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    stage TEXT NOT NULL,
    attempts INTEGER DEFAULT 0,
    max_attempts INTEGER DEFAULT 3,
    next_run_at INTEGER,
    last_run_at INTEGER,
    completed_at INTEGER,
    last_error TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_pipeline_jobs_next_run ON pipeline_jobs(next_run_at);
CREATE INDEX idx_pipeline_jobs_stage ON pipeline_jobs(stage);
