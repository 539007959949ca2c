-- dismissed issue topics: the user's suppression list of false-positive issues per mail
-- and topic.

CREATE TABLE dismissed_issue_topics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    topic_key TEXT NOT NULL,
    project_id INTEGER,
    reason TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (email_id, topic_key)
);
CREATE INDEX idx_dismissed_issue_topics_lookup ON dismissed_issue_topics(email_id, topic_key);
