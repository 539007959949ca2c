-- evidence claim links: cross-references between claims.

CREATE TABLE evidence_claim_links (
    id INTEGER PRIMARY KEY,
    source_claim_id TEXT NOT NULL,
    related_claim_id TEXT NOT NULL,
    link_type TEXT NOT NULL DEFAULT 'related',
    confidence REAL DEFAULT 0.5,
    created_at INTEGER NOT NULL,
    UNIQUE (source_claim_id, related_claim_id)
);
CREATE INDEX idx_ecl_source ON evidence_claim_links(source_claim_id);
CREATE INDEX idx_ecl_related ON evidence_claim_links(related_claim_id);
