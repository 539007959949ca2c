-- email features: deterministic per-mail features for scoring and prompt selection.

CREATE TABLE email_features (
    email_id INTEGER PRIMARY KEY REFERENCES emails(id) ON DELETE CASCADE,
    is_auto INTEGER NOT NULL DEFAULT 0,
    thread_key TEXT NOT NULL,
    new_content_chars INTEGER NOT NULL DEFAULT 0,
    has_commitment INTEGER NOT NULL DEFAULT 0,
    has_dollar INTEGER NOT NULL DEFAULT 0,
    has_date INTEGER NOT NULL DEFAULT 0,
    clean_body_preview TEXT,
    is_sentiment_signal INTEGER NOT NULL DEFAULT 0,
    is_issue_signal INTEGER NOT NULL DEFAULT 0,
    computed_at INTEGER NOT NULL,
    extractor_version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_email_features_thread_key ON email_features(thread_key);
CREATE INDEX idx_email_features_commitments ON email_features(has_commitment) WHERE has_commitment = 1;
CREATE INDEX idx_email_features_sentiment ON email_features(is_sentiment_signal) WHERE is_sentiment_signal = 1;
CREATE INDEX idx_email_features_issues ON email_features(is_issue_signal) WHERE is_issue_signal = 1;
