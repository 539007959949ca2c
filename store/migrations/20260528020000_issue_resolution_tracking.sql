-- issue resolution tracking: issues carry a canonical topic, and an open issue can be
-- resolved by a later mail. Deleting the resolving mail keeps the issue and clears the
-- reference.

ALTER TABLE graph_b_issues ADD COLUMN canonical_topic TEXT;
ALTER TABLE graph_b_issues ADD COLUMN resolved_by_email_id INTEGER REFERENCES emails(id) ON DELETE SET NULL;
ALTER TABLE graph_b_issues ADD COLUMN resolved_at INTEGER;
CREATE INDEX idx_graph_b_issues_open_topic
    ON graph_b_issues(canonical_topic) WHERE status = 'open' AND canonical_topic IS NOT NULL;
CREATE INDEX idx_graph_b_issues_resolved_by
    ON graph_b_issues(resolved_by_email_id) WHERE resolved_by_email_id IS NOT NULL;
