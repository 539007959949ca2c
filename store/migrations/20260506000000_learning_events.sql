-- learning events: durable feedback events such as ratings of chat answers.

CREATE TABLE learning_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_type TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    evidence TEXT NOT NULL DEFAULT '',
    project_id INTEGER,
    thread_id TEXT,
    message_id TEXT,
    user_id TEXT,
    rating INTEGER,
    applied_to_guidance INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_learning_events_type_created ON learning_events(event_type, created_at);
CREATE INDEX idx_learning_events_project_created ON learning_events(project_id, created_at);
CREATE INDEX idx_learning_events_thread_created ON learning_events(thread_id, created_at);
CREATE INDEX idx_learning_events_message ON learning_events(message_id);
