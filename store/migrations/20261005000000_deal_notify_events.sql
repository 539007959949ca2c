-- deal notify events: material changes of deals noticed on this computer, awaiting
-- delivery through the cloud service.

CREATE TABLE deal_notify_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    urgency TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL DEFAULT '',
    next_step TEXT NOT NULL DEFAULT '',
    reasons_json TEXT NOT NULL DEFAULT '[]',
    dedupe_key TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    cloud_state TEXT NOT NULL DEFAULT 'pending',
    cloud_notification_id INTEGER,
    cloud_decision TEXT,
    cloud_reason TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_at INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_deal_notify_events_pending ON deal_notify_events(cloud_state, next_attempt_at);
