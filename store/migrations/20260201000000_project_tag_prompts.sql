-- project tag prompts: the tray prompt that asks which project a mail belongs to, the
-- daily prompt counts, and the tagging patterns learned from the user's answers.

CREATE TABLE email_prompt_state (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL UNIQUE REFERENCES emails(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'pending'
        CHECK (status IN ('pending', 'shown', 'dismissed', 'selected')),
    selected_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    dismissed_at INTEGER,
    provenance TEXT
        CHECK (provenance IN ('user_confirmed_tray', 'user_confirmed_fuzzy', 'user_manual', 'thread_inheritance')),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_email_prompt_state_status ON email_prompt_state(status);
CREATE INDEX idx_email_prompt_state_dismissed ON email_prompt_state(dismissed_at);

CREATE TABLE tag_prompt_daily_counts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    date_key TEXT NOT NULL UNIQUE,
    prompts_shown INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE learned_tagging_patterns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pattern_type TEXT NOT NULL CHECK (pattern_type IN ('sender_domain', 'subject_keywords')),
    pattern_value TEXT NOT NULL,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    confidence REAL NOT NULL DEFAULT 0.5,
    confirmation_count INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (pattern_type, pattern_value, project_id)
);
CREATE INDEX idx_learned_patterns_type_value ON learned_tagging_patterns(pattern_type, pattern_value);
CREATE INDEX idx_learned_patterns_confidence ON learned_tagging_patterns(confidence DESC);
