-- fix graph schema consistency: Graph A observations carry a confidence like the
-- candidates, and candidates are looked up by mail through an index of the name the
-- readers expect.

ALTER TABLE graph_a_observations ADD COLUMN confidence REAL DEFAULT 0.5;
CREATE INDEX idx_graph_a_candidates_email_id ON graph_a_candidates(email_id);
