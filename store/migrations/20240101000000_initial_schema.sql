-- initial schema: companies, projects and people, the unified artifact store with its
-- full-text index, threads, first-generation signals, the action log, the task queue,
-- prompt templates and the key-value settings table.

CREATE TABLE companies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    domains TEXT,
    type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    external_source TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

-- A project keeps its rows when its company goes: the company link is cleared.
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    start_date INTEGER,
    end_date INTEGER,
    status TEXT NOT NULL DEFAULT 'active',
    project_type TEXT NOT NULL,
    company_id INTEGER REFERENCES companies(id) ON DELETE SET NULL,
    aliases TEXT,
    external_source TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_projects_name ON projects(name);

CREATE TABLE people (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    company_id INTEGER REFERENCES companies(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_people_email ON people(email);
CREATE INDEX idx_people_name ON people(name);

-- Discovered participants of a project; the rows go with their project or person.
CREATE TABLE project_members (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    person_id INTEGER NOT NULL REFERENCES people(id) ON DELETE CASCADE,
    role TEXT,
    affiliation TEXT,
    confidence REAL,
    first_seen_at INTEGER,
    last_seen_at INTEGER,
    PRIMARY KEY (project_id, person_id)
);
CREATE INDEX idx_project_members_person ON project_members(person_id);

CREATE TABLE artifacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    source TEXT NOT NULL,
    artifact_type TEXT NOT NULL,
    subject TEXT,
    content TEXT,
    from_field TEXT,
    to_field TEXT,
    cc_field TEXT,
    date INTEGER,
    raw_data BLOB,
    created_at INTEGER NOT NULL
);

CREATE VIRTUAL TABLE fts_artifacts USING fts5(
    subject,
    content,
    content='artifacts',
    content_rowid='id'
);

CREATE TRIGGER artifacts_ai AFTER INSERT ON artifacts
BEGIN
    INSERT INTO fts_artifacts(rowid, subject, content) VALUES (NEW.id, NEW.subject, NEW.content);
END;

CREATE TRIGGER artifacts_ad AFTER DELETE ON artifacts
BEGIN
    INSERT INTO fts_artifacts(fts_artifacts, rowid, subject, content)
    VALUES ('delete', OLD.id, OLD.subject, OLD.content);
END;

CREATE TRIGGER artifacts_au AFTER UPDATE ON artifacts
BEGIN
    INSERT INTO fts_artifacts(fts_artifacts, rowid, subject, content)
    VALUES ('delete', OLD.id, OLD.subject, OLD.content);
    INSERT INTO fts_artifacts(rowid, subject, content) VALUES (NEW.id, NEW.subject, NEW.content);
END;

-- Artifact links of a deleted project go with it.
CREATE TABLE artifact_project_links (
    artifact_id INTEGER NOT NULL REFERENCES artifacts(id),
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    confidence REAL,
    source TEXT,
    PRIMARY KEY (artifact_id, project_id)
);

CREATE TABLE threads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject TEXT
);

CREATE TABLE artifact_threads (
    artifact_id INTEGER NOT NULL REFERENCES artifacts(id),
    thread_id INTEGER NOT NULL REFERENCES threads(id),
    PRIMARY KEY (artifact_id, thread_id)
);

CREATE TABLE signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    artifact_id INTEGER NOT NULL REFERENCES artifacts(id),
    signal_type TEXT NOT NULL,
    description TEXT NOT NULL,
    evidence TEXT,
    confidence REAL,
    created_at INTEGER NOT NULL
);

CREATE VIRTUAL TABLE fts_signals USING fts5(
    description,
    evidence,
    content='signals',
    content_rowid='id'
);

CREATE TRIGGER signals_ai AFTER INSERT ON signals
BEGIN
    INSERT INTO fts_signals(rowid, description, evidence) VALUES (NEW.id, NEW.description, NEW.evidence);
END;

CREATE TRIGGER signals_ad AFTER DELETE ON signals
BEGIN
    INSERT INTO fts_signals(fts_signals, rowid, description, evidence)
    VALUES ('delete', OLD.id, OLD.description, OLD.evidence);
END;

CREATE TRIGGER signals_au AFTER UPDATE ON signals
BEGIN
    INSERT INTO fts_signals(fts_signals, rowid, description, evidence)
    VALUES ('delete', OLD.id, OLD.description, OLD.evidence);
    INSERT INTO fts_signals(rowid, description, evidence) VALUES (NEW.id, NEW.description, NEW.evidence);
END;

CREATE TABLE actions_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_type TEXT NOT NULL,
    details TEXT,
    status TEXT,
    timestamp INTEGER NOT NULL
);

CREATE TABLE tasks_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_type TEXT NOT NULL,
    payload TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER DEFAULT 0,
    created_at INTEGER NOT NULL,
    processed_at INTEGER
);

CREATE TABLE prompts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    template TEXT NOT NULL,
    input_schema TEXT,
    output_schema TEXT,
    version INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE prompt_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    prompt_id INTEGER NOT NULL REFERENCES prompts(id),
    input TEXT,
    output TEXT,
    status TEXT,
    started_at INTEGER,
    completed_at INTEGER
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
