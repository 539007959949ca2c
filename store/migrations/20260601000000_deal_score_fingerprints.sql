-- deal score fingerprints: per deal and score kind, the fingerprint of the deal's stored
-- signals at the last successful scoring.

CREATE TABLE deal_score_fingerprints (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    scored_at INTEGER NOT NULL,
    PRIMARY KEY (project_id, kind)
);
