-- deal pulse: the latest deterministic scores of each deal.

CREATE TABLE deal_pulse (
    project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    rag_status TEXT NOT NULL,
    momentum TEXT NOT NULL,
    pulse_score REAL NOT NULL,
    raw_discovery_score REAL,
    score_delta REAL,
    critical_gaps_json TEXT,
    coverage_note TEXT,
    computed_at INTEGER NOT NULL
);
CREATE INDEX idx_deal_pulse_rag ON deal_pulse(rag_status);
CREATE INDEX idx_deal_pulse_score ON deal_pulse(pulse_score DESC);
