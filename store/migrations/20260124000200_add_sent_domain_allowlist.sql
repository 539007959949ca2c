-- add sent domain allowlist: registrable domains the user has sent mail to.

CREATE TABLE sent_domain_allowlist (
    registrable_domain TEXT PRIMARY KEY,
    first_seen_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    sent_message_count INTEGER NOT NULL DEFAULT 0,
    last_updated_at INTEGER NOT NULL
);
CREATE INDEX idx_sda_last_seen ON sent_domain_allowlist(last_seen_at);
