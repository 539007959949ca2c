-- fix graph foreign keys: the Graph A and Graph B tables are rebuilt so that their rows
-- go with their mail (ON DELETE CASCADE). Nothing references these tables, so each is
-- copied into a new table, dropped, and the new table renamed in its place; the indexes
-- are created again afterwards.

CREATE TABLE graph_a_candidates_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    candidate_type TEXT NOT NULL,
    candidate_text TEXT NOT NULL,
    confidence REAL DEFAULT 0.5,
    created_at INTEGER NOT NULL
);
INSERT INTO graph_a_candidates_new (id, email_id, candidate_type, candidate_text, confidence, created_at)
SELECT id, email_id, candidate_type, candidate_text, confidence, created_at
FROM graph_a_candidates
WHERE email_id IN (SELECT id FROM emails);
DROP TABLE graph_a_candidates;
ALTER TABLE graph_a_candidates_new RENAME TO graph_a_candidates;
CREATE INDEX idx_graph_a_candidates_email ON graph_a_candidates(email_id);
CREATE INDEX idx_graph_a_candidates_type ON graph_a_candidates(candidate_type);

CREATE TABLE graph_a_observations_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    observation_type TEXT NOT NULL,
    observation_text TEXT NOT NULL,
    extracted_value TEXT,
    created_at INTEGER NOT NULL
);
INSERT INTO graph_a_observations_new (id, email_id, observation_type, observation_text, extracted_value, created_at)
SELECT id, email_id, observation_type, observation_text, extracted_value, created_at
FROM graph_a_observations
WHERE email_id IN (SELECT id FROM emails);
DROP TABLE graph_a_observations;
ALTER TABLE graph_a_observations_new RENAME TO graph_a_observations;
CREATE INDEX idx_graph_a_observations_email ON graph_a_observations(email_id);
CREATE INDEX idx_graph_a_observations_type ON graph_a_observations(observation_type);

CREATE TABLE graph_b_actions_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    action_text TEXT NOT NULL,
    category TEXT,
    owner TEXT,
    deadline TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL
);
INSERT INTO graph_b_actions_new (id, email_id, action_text, category, owner, deadline, llm_confidence, created_at)
SELECT id, email_id, action_text, category, owner, deadline, llm_confidence, created_at
FROM graph_b_actions
WHERE email_id IN (SELECT id FROM emails);
DROP TABLE graph_b_actions;
ALTER TABLE graph_b_actions_new RENAME TO graph_b_actions;
CREATE INDEX idx_graph_b_actions_email ON graph_b_actions(email_id);
CREATE INDEX idx_graph_b_actions_owner ON graph_b_actions(owner);

CREATE TABLE graph_b_issues_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    issue_text TEXT NOT NULL,
    severity TEXT,
    status TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL
);
INSERT INTO graph_b_issues_new (id, email_id, issue_text, severity, status, llm_confidence, created_at)
SELECT id, email_id, issue_text, severity, status, llm_confidence, created_at
FROM graph_b_issues
WHERE email_id IN (SELECT id FROM emails);
DROP TABLE graph_b_issues;
ALTER TABLE graph_b_issues_new RENAME TO graph_b_issues;
CREATE INDEX idx_graph_b_issues_email ON graph_b_issues(email_id);
CREATE INDEX idx_graph_b_issues_severity ON graph_b_issues(severity);
