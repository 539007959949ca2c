-- prompt attachments: text extracted from files attached to prompts, rules and
-- reference sources.

CREATE TABLE prompt_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_type TEXT NOT NULL,
    owner_id TEXT NOT NULL,
    filename TEXT NOT NULL,
    file_type TEXT NOT NULL,
    original_path TEXT,
    extracted_text TEXT NOT NULL,
    char_count INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_prompt_attachments_owner ON prompt_attachments(owner_type, owner_id);
