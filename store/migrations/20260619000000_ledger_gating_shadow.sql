-- ledger gating shadow: per deal, how many critical gaps gate the score by the keyword
-- scan and how many would gate from the signal ledger.

CREATE TABLE ledger_gating_shadow (
    project_id INTEGER PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
    stage TEXT,
    keyword_gating_count INTEGER NOT NULL,
    ledger_gating_count INTEGER NOT NULL,
    applied INTEGER NOT NULL DEFAULT 0,
    computed_at INTEGER NOT NULL
);
CREATE INDEX idx_ledger_gating_shadow_diff ON ledger_gating_shadow(keyword_gating_count, ledger_gating_count);
