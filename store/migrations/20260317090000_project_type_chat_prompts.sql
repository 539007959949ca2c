-- project type chat prompts: the catalogue of saved chat prompts per project type, the
-- follow-up chains between them, and the context of chat turns started from a prompt.

CREATE TABLE project_type_prompts (
    prompt_key TEXT PRIMARY KEY,
    project_type TEXT NOT NULL,
    label TEXT NOT NULL,
    prompt_text TEXT NOT NULL,
    tags_json TEXT NOT NULL DEFAULT '[]',
    priority INTEGER,
    is_enabled INTEGER NOT NULL DEFAULT 1,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_project_type_prompts_type_enabled
    ON project_type_prompts(project_type, is_enabled, updated_at DESC);

CREATE TABLE project_type_prompt_chains (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_type TEXT NOT NULL,
    from_prompt_key TEXT NOT NULL,
    to_prompt_key TEXT NOT NULL,
    condition_type TEXT NOT NULL DEFAULT 'always',
    condition_json TEXT NOT NULL DEFAULT '{}',
    priority INTEGER NOT NULL DEFAULT 0,
    is_enabled INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (project_type, from_prompt_key, to_prompt_key, condition_type)
);
CREATE INDEX idx_prompt_chains_type_from
    ON project_type_prompt_chains(project_type, from_prompt_key, is_enabled, priority DESC);

CREATE TABLE chat_prompt_runs (
    run_id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL,
    project_type TEXT NOT NULL,
    prompt_key TEXT NOT NULL,
    user_message_id TEXT,
    assistant_message_id TEXT,
    assistant_confidence REAL,
    assistant_status TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_prompt_runs_thread_created ON chat_prompt_runs(thread_id, created_at DESC);
CREATE INDEX idx_chat_prompt_runs_prompt ON chat_prompt_runs(project_type, prompt_key, created_at DESC);
CREATE UNIQUE INDEX idx_chat_prompt_runs_assistant_message
    ON chat_prompt_runs(assistant_message_id) WHERE assistant_message_id IS NOT NULL;
