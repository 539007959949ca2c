-- graph ab tables: Graph A candidates and observations found by the rule-based pass,
-- Graph B actions and issues extracted by a model.

CREATE TABLE graph_a_candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id),
    candidate_type TEXT NOT NULL,
    candidate_text TEXT NOT NULL,
    confidence REAL DEFAULT 0.5,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_graph_a_candidates_email ON graph_a_candidates(email_id);
CREATE INDEX idx_graph_a_candidates_type ON graph_a_candidates(candidate_type);

CREATE TABLE graph_a_observations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id),
    observation_type TEXT NOT NULL,
    observation_text TEXT NOT NULL,
    extracted_value TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_graph_a_observations_email ON graph_a_observations(email_id);
CREATE INDEX idx_graph_a_observations_type ON graph_a_observations(observation_type);

CREATE TABLE graph_b_actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id),
    action_text TEXT NOT NULL,
    owner TEXT,
    deadline TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_graph_b_actions_email ON graph_b_actions(email_id);
CREATE INDEX idx_graph_b_actions_owner ON graph_b_actions(owner);

CREATE TABLE graph_b_issues (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id),
    issue_text TEXT NOT NULL,
    severity TEXT,
    status TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_graph_b_issues_email ON graph_b_issues(email_id);
CREATE INDEX idx_graph_b_issues_severity ON graph_b_issues(severity);
