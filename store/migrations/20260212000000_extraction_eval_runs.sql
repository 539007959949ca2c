-- extraction eval runs: runs of the pluggable extraction engines with their entities,
-- edges, raw outputs and metrics.

CREATE TABLE extraction_runs (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    engine_id TEXT NOT NULL,
    engine_version TEXT NOT NULL,
    config_hash TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'running',
    source_scope_json TEXT,
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    error_text TEXT
);
CREATE INDEX idx_extraction_runs_engine ON extraction_runs(engine_id, engine_version);
CREATE INDEX idx_extraction_runs_status ON extraction_runs(status);
CREATE INDEX idx_extraction_runs_workspace ON extraction_runs(workspace_id);

CREATE TABLE extraction_entities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL REFERENCES extraction_runs(id) ON DELETE CASCADE,
    doc_id TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    display_name TEXT,
    confidence REAL,
    properties_json TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (run_id, doc_id, entity_id)
);
CREATE INDEX idx_extraction_entities_doc ON extraction_entities(doc_id);
CREATE INDEX idx_extraction_entities_entity ON extraction_entities(entity_id);
CREATE INDEX idx_extraction_entities_run ON extraction_entities(run_id);
CREATE INDEX idx_extraction_entities_type ON extraction_entities(entity_type);

CREATE TABLE extraction_edges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL REFERENCES extraction_runs(id) ON DELETE CASCADE,
    doc_id TEXT NOT NULL,
    edge_id TEXT NOT NULL,
    from_entity_id TEXT NOT NULL,
    to_entity_id TEXT NOT NULL,
    relation TEXT NOT NULL,
    confidence REAL,
    properties_json TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (run_id, doc_id, edge_id)
);
CREATE INDEX idx_extraction_edges_doc ON extraction_edges(doc_id);
CREATE INDEX idx_extraction_edges_from ON extraction_edges(from_entity_id);
CREATE INDEX idx_extraction_edges_relation ON extraction_edges(relation);
CREATE INDEX idx_extraction_edges_run ON extraction_edges(run_id);
CREATE INDEX idx_extraction_edges_to ON extraction_edges(to_entity_id);

CREATE TABLE extraction_outputs_raw (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL REFERENCES extraction_runs(id) ON DELETE CASCADE,
    doc_id TEXT NOT NULL,
    source_type TEXT NOT NULL,
    source_ref TEXT,
    raw_output_json TEXT NOT NULL,
    canonical_output_json TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (run_id, doc_id)
);
CREATE INDEX idx_extraction_outputs_raw_doc ON extraction_outputs_raw(doc_id);
CREATE INDEX idx_extraction_outputs_raw_run ON extraction_outputs_raw(run_id);

CREATE TABLE extraction_metrics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL REFERENCES extraction_runs(id) ON DELETE CASCADE,
    metric_name TEXT NOT NULL,
    metric_value REAL NOT NULL,
    metric_unit TEXT,
    breakdown_json TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (run_id, metric_name)
);
CREATE INDEX idx_extraction_metrics_name ON extraction_metrics(metric_name);
CREATE INDEX idx_extraction_metrics_run ON extraction_metrics(run_id);
