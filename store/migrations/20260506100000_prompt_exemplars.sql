-- prompt exemplars: questions and answers the user marked as good, offered to later
-- prompts as examples.

CREATE TABLE prompt_exemplars (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    thread_id TEXT,
    message_id TEXT,
    project_id INTEGER,
    scope_kind TEXT,
    question TEXT NOT NULL,
    answer TEXT NOT NULL,
    question_embedding BLOB,
    embedding_dim INTEGER,
    model_id TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_prompt_exemplars_status_created ON prompt_exemplars(status, created_at);
CREATE INDEX idx_prompt_exemplars_project ON prompt_exemplars(project_id);
CREATE INDEX idx_prompt_exemplars_message ON prompt_exemplars(message_id);
