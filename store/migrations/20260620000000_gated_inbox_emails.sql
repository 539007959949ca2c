-- gated inbox emails: inbound mail dropped by VIP or sent-allowlist gating, kept whole so
-- that it can be imported later.

CREATE TABLE gated_inbox_emails (
    source_message_id TEXT PRIMARY KEY,
    source_kind TEXT NOT NULL,
    source_id TEXT,
    from_email TEXT NOT NULL,
    domain TEXT NOT NULL,
    subject TEXT,
    received_at INTEGER,
    thread_id TEXT,
    reason TEXT NOT NULL,
    raw_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    gated_at INTEGER NOT NULL,
    imported_at INTEGER
);
CREATE INDEX idx_gated_inbox_status_domain ON gated_inbox_emails(status, domain);
CREATE INDEX idx_gated_inbox_gated_at ON gated_inbox_emails(gated_at);
