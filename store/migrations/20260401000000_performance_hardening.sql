-- performance hardening: indexes for duplicate detection by Message-ID, project
-- document lists and rule runs by mail and status.

CREATE INDEX idx_emails_internet_message_id
    ON emails(internet_message_id) WHERE internet_message_id IS NOT NULL AND internet_message_id != '';
CREATE INDEX idx_documents_project_doc_type ON documents(project_id, doc_type);
CREATE INDEX idx_prompt_rule_runs_message_status ON prompt_rule_runs(message_id, evaluation_status);
