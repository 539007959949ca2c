-- calendar events: events for the meeting-watcher agent from calendar connectors,
-- calendar files or manual entry.

CREATE TABLE calendar_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uid TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    start_ts INTEGER NOT NULL,
    end_ts INTEGER NOT NULL,
    attendees_json TEXT NOT NULL DEFAULT '[]',
    location TEXT,
    source TEXT NOT NULL DEFAULT 'manual',
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_calendar_events_start ON calendar_events(start_ts);
CREATE INDEX idx_calendar_events_project ON calendar_events(project_id);
