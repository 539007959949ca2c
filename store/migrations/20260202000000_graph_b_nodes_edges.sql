-- graph b nodes edges: semantic nodes and edges extracted from mail, and the
-- one-sentence summary of each mail.

CREATE TABLE graph_b_nodes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    node_id TEXT NOT NULL UNIQUE,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    properties_json TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_gb_nodes_email ON graph_b_nodes(email_id);
CREATE INDEX idx_gb_nodes_label ON graph_b_nodes(label);
CREATE INDEX idx_gb_nodes_node_id ON graph_b_nodes(node_id);

CREATE TABLE graph_b_edges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL REFERENCES emails(id) ON DELETE CASCADE,
    from_node_id TEXT NOT NULL,
    to_node_id TEXT NOT NULL,
    relationship TEXT NOT NULL,
    properties_json TEXT,
    llm_confidence REAL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_gb_edges_email ON graph_b_edges(email_id);
CREATE INDEX idx_gb_edges_from ON graph_b_edges(from_node_id);
CREATE INDEX idx_gb_edges_rel ON graph_b_edges(relationship);
CREATE INDEX idx_gb_edges_to ON graph_b_edges(to_node_id);

CREATE TABLE graph_b_summaries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL UNIQUE REFERENCES emails(id) ON DELETE CASCADE,
    project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    summary TEXT NOT NULL,
    llm_confidence REAL,
    model_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_gb_summaries_email ON graph_b_summaries(email_id);
CREATE INDEX idx_gb_summaries_project ON graph_b_summaries(project_id);
