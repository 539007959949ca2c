-- prompt history: the version of a project-type prompt that a save overwrote.

CREATE TABLE project_type_prompt_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    prompt_key TEXT NOT NULL,
    label TEXT NOT NULL,
    prompt_text TEXT NOT NULL,
    project_type TEXT,
    tags_json TEXT,
    priority INTEGER,
    enabled INTEGER NOT NULL DEFAULT 1,
    pin_scope TEXT,
    llm_model_ref TEXT,
    saved_by TEXT,
    saved_at INTEGER NOT NULL
);
CREATE INDEX idx_prompt_history_key_saved ON project_type_prompt_history(prompt_key, saved_at);
