-- connectors: connector settings, the generic store of imported CRM records, and the
-- CRM identity of projects and companies mirrored from CRM records.

CREATE TABLE connector_configs (
    connector_id TEXT PRIMARY KEY,
    is_enabled INTEGER NOT NULL DEFAULT 0,
    auth_kind TEXT NOT NULL DEFAULT 'api_key',
    config_json TEXT,
    schedule_json TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

-- A record keeps its row when its mapped company or project is deleted: the mapping is
-- cleared and the next sync may map it again.
CREATE TABLE external_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_system TEXT NOT NULL,
    source_object TEXT NOT NULL,
    source_id TEXT NOT NULL,
    display_name TEXT,
    status TEXT,
    stage TEXT,
    amount REAL,
    close_date INTEGER,
    owner_id TEXT,
    owner_name TEXT,
    associated_company_source_id TEXT,
    associated_company_name TEXT,
    raw_json TEXT,
    mapped_company_id INTEGER REFERENCES companies(id) ON DELETE SET NULL,
    mapped_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
    source_last_modified_at INTEGER,
    last_seen_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_external_records_source
    ON external_records(source_system, source_object, source_id);
CREATE INDEX idx_external_records_company
    ON external_records(mapped_company_id) WHERE mapped_company_id IS NOT NULL;
CREATE INDEX idx_external_records_project
    ON external_records(mapped_project_id) WHERE mapped_project_id IS NOT NULL;

ALTER TABLE projects ADD COLUMN source_system TEXT;
ALTER TABLE projects ADD COLUMN source_object TEXT;
ALTER TABLE projects ADD COLUMN source_id TEXT;
ALTER TABLE projects ADD COLUMN source_last_modified_at INTEGER;
CREATE UNIQUE INDEX idx_projects_source
    ON projects(source_system, source_object, source_id) WHERE source_system IS NOT NULL;

ALTER TABLE companies ADD COLUMN source_system TEXT;
ALTER TABLE companies ADD COLUMN source_object TEXT;
ALTER TABLE companies ADD COLUMN source_id TEXT;
ALTER TABLE companies ADD COLUMN source_last_modified_at INTEGER;
CREATE UNIQUE INDEX idx_companies_source
    ON companies(source_system, source_object, source_id) WHERE source_system IS NOT NULL;
