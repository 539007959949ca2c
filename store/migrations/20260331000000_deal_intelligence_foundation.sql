-- deal intelligence foundation: the history of a deal's discovery score, the markers of
-- chat messages already mined for deal signals, and versioned, scoped agent policies.

CREATE TABLE deal_confidence_scores (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    score REAL NOT NULL,
    checklist_total INTEGER NOT NULL DEFAULT 0,
    checklist_covered INTEGER NOT NULL DEFAULT 0,
    insight_id INTEGER,
    generated_at INTEGER NOT NULL
);
CREATE INDEX idx_deal_confidence_scores_project ON deal_confidence_scores(project_id, generated_at DESC);

CREATE TABLE chat_signal_extractions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL UNIQUE REFERENCES chat_messages(id) ON DELETE CASCADE,
    thread_id TEXT NOT NULL,
    project_id INTEGER,
    extracted_facts TEXT,
    fact_count INTEGER NOT NULL DEFAULT 0,
    processed_at INTEGER NOT NULL
);
CREATE INDEX idx_chat_signal_extractions_project ON chat_signal_extractions(project_id, processed_at DESC);

ALTER TABLE agent_policies_cache ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE agent_policies_cache ADD COLUMN attached_document_ids TEXT;
ALTER TABLE agent_policies_cache ADD COLUMN scope_filter TEXT;
ALTER TABLE agent_policies_cache ADD COLUMN updated_at INTEGER;
