-- graph b action completion status: actions stay pending until handled; a completed
-- action records when and by which mail.

ALTER TABLE graph_b_actions ADD COLUMN status TEXT NOT NULL DEFAULT 'pending';
ALTER TABLE graph_b_actions ADD COLUMN completed_at INTEGER;
ALTER TABLE graph_b_actions ADD COLUMN completed_by_email_id INTEGER;
CREATE INDEX idx_graph_b_actions_status ON graph_b_actions(status);
CREATE INDEX idx_graph_b_actions_completed_by_email ON graph_b_actions(completed_by_email_id);
