-- gating signals: the rule lists and rules of mail gating and the last gating decision
-- of each message.

CREATE TABLE signal_lists (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    default_action TEXT NOT NULL,
    enabled BOOLEAN NOT NULL DEFAULT 1,
    priority INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);

CREATE TABLE signal_rules (
    id INTEGER PRIMARY KEY,
    list_id INTEGER NOT NULL REFERENCES signal_lists(id) ON DELETE CASCADE,
    rule_type TEXT NOT NULL,
    pattern TEXT NOT NULL,
    weight INTEGER NOT NULL,
    action_override TEXT,
    created_at INTEGER NOT NULL
);

CREATE TABLE email_gating_results (
    message_id TEXT PRIMARY KEY,
    thread_id TEXT,
    score INTEGER NOT NULL,
    decided_action TEXT NOT NULL,
    matched_rules JSON NOT NULL,
    created_at INTEGER NOT NULL
);
