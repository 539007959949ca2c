-- telemetry events: the queue of diagnostic events awaiting submission. Telemetry falls
-- back to this table of the main file when its own file cannot be opened, and may then
-- write before the schema is brought up to date, so the table and its indexes are created
-- only when missing.

CREATE TABLE IF NOT EXISTS telemetry_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL DEFAULT 'log',
    level TEXT NOT NULL,
    source TEXT NOT NULL,
    message TEXT NOT NULL,
    occurred_at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_attempt_at INTEGER,
    last_error TEXT,
    sent_at INTEGER,
    created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER))
);
CREATE INDEX IF NOT EXISTS idx_telemetry_events_status_occurred ON telemetry_events(status, occurred_at);
CREATE INDEX IF NOT EXISTS idx_telemetry_events_sent_at ON telemetry_events(sent_at);
