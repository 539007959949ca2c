-- insight acknowledgments: the audit trail of acknowledged insights, and the policy flag
-- that requires them.

ALTER TABLE agent_policies_cache ADD COLUMN requires_ack INTEGER NOT NULL DEFAULT 0;

CREATE TABLE insight_acknowledgments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    insight_id INTEGER NOT NULL REFERENCES proactive_insights(id),
    acknowledged_at INTEGER NOT NULL,
    UNIQUE (insight_id)
);
CREATE INDEX idx_ack_insight ON insight_acknowledgments(insight_id);
