-- filing corrections: domains released from CRM companies, automatic mail tags removed by
-- the current filing rules (kept so they can be restored), and when each correction pass
-- last ran.

CREATE TABLE crm_domain_releases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    domain TEXT NOT NULL,
    record_domain TEXT,
    reason TEXT NOT NULL,
    released_at INTEGER NOT NULL,
    UNIQUE (company_id, domain)
);

CREATE TABLE filing_tag_removals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL,
    reason_code TEXT,
    confidence REAL,
    auto_tagged INTEGER,
    tagged_at INTEGER,
    removed_because TEXT NOT NULL,
    removed_at INTEGER NOT NULL
);
CREATE INDEX idx_filing_tag_removals_email ON filing_tag_removals(email_id);

CREATE TABLE filing_correction_state (
    name TEXT PRIMARY KEY,
    last_run_at INTEGER NOT NULL
);
