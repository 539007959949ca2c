-- email supersedes: duplicate copies of one message defer to a canonical copy, found by
-- Message-ID or by a fingerprint of the mail's normalised content.

CREATE TABLE email_supersedes (
    src_email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    dst_email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    link_type TEXT NOT NULL,
    confidence REAL,
    metadata_json TEXT,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (src_email_id, dst_email_id, link_type)
);
CREATE INDEX idx_email_supersedes_dst ON email_supersedes(dst_email_id);

-- The normalised-content fingerprint of a mail, the second tier of duplicate detection.
ALTER TABLE email_features ADD COLUMN content_fingerprint TEXT;
CREATE INDEX idx_email_features_fingerprint
    ON email_features(content_fingerprint) WHERE content_fingerprint IS NOT NULL;
