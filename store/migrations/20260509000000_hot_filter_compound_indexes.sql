-- hot filter compound indexes: the primary-tag lookup of the mail list, project mail
-- filters, per-mail action and issue filters and project document lists by kind.

CREATE INDEX idx_email_project_tags_latest_lookup
    ON email_project_tags(email_id, auto_tagged, created_at DESC, id DESC);
CREATE INDEX idx_email_project_tags_project_email ON email_project_tags(project_id, email_id);
CREATE INDEX idx_graph_b_actions_email_id_status ON graph_b_actions(email_id, status);
CREATE INDEX idx_graph_b_issues_email_id_severity ON graph_b_issues(email_id, severity);
CREATE INDEX idx_documents_project_kind ON documents(project_id, doc_type, occurred_at DESC);
