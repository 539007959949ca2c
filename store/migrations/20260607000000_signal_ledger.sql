-- signal ledger: the per-deal ledger of qualification and risk signals.

CREATE TABLE signal_ledger (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    canonical_type TEXT NOT NULL,
    profile TEXT NOT NULL,
    subtype TEXT,
    polarity TEXT NOT NULL,
    state TEXT NOT NULL,
    severity TEXT,
    confidence REAL,
    as_of INTEGER,
    evidence_refs_json TEXT,
    mitigated_by_json TEXT,
    current_next_action TEXT,
    miss_streak INTEGER NOT NULL DEFAULT 0,
    first_seen_at INTEGER NOT NULL,
    last_confirmed_at INTEGER,
    last_changed_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    UNIQUE (project_id, canonical_type)
);
CREATE INDEX idx_signal_ledger_project ON signal_ledger(project_id);
CREATE INDEX idx_signal_ledger_state ON signal_ledger(project_id, state);
