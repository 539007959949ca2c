-- team vector mode: the tenant's vector mode, the outbox of change events for the shared
-- team vector index, the cache of cloud search results, and the triggers that queue
-- events for tagged mail, projects and transcripts while the mode is "team".

CREATE TABLE team_vector_sync_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    tenant_id TEXT,
    vector_mode TEXT NOT NULL DEFAULT 'local' CHECK (vector_mode IN ('local', 'team')),
    policy_enforced INTEGER NOT NULL DEFAULT 0,
    policy_source TEXT,
    fetched_at INTEGER,
    last_successful_upload_at INTEGER,
    backfill_state_json TEXT,
    updated_at INTEGER NOT NULL
);

INSERT OR IGNORE INTO team_vector_sync_state
    (id, tenant_id, vector_mode, policy_enforced, policy_source, fetched_at,
     last_successful_upload_at, backfill_state_json, updated_at)
VALUES (1, NULL, 'local', 0, 'default', CAST(strftime('%s', 'now') AS INTEGER),
        NULL, NULL, CAST(strftime('%s', 'now') AS INTEGER));

CREATE TABLE team_vector_outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id TEXT NOT NULL UNIQUE,
    operation TEXT NOT NULL CHECK (operation IN ('upsert_chunk', 'delete_chunk')),
    source_kind TEXT NOT NULL CHECK (source_kind IN ('email', 'transcript', 'project_metadata', 'note')),
    source_id TEXT NOT NULL,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    source_updated_at INTEGER NOT NULL,
    idempotency_key TEXT NOT NULL,
    embedding_profile_hash TEXT,
    payload_json TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'processing', 'acked', 'failed')),
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt_at INTEGER NOT NULL,
    last_error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX idx_team_vector_outbox_status_next ON team_vector_outbox(status, next_attempt_at);
CREATE INDEX idx_team_vector_outbox_project ON team_vector_outbox(project_id, source_kind, source_id);
CREATE INDEX idx_team_vector_outbox_source_updated
    ON team_vector_outbox(source_kind, source_id, source_updated_at DESC);

CREATE TABLE team_vector_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    query_hash TEXT NOT NULL,
    query_text TEXT NOT NULL,
    result_json TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'cloud',
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    last_used_at INTEGER,
    UNIQUE (project_id, query_hash)
);
CREATE INDEX idx_team_vector_cache_project_expires ON team_vector_cache(project_id, expires_at);

-- Mail tagged to a project.

CREATE TRIGGER trg_team_vector_outbox_email_tag_insert
AFTER INSERT ON email_project_tags
FOR EACH ROW
WHEN NEW.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'ept_ins:' || NEW.email_id || ':' || NEW.project_id || ':'
            || COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'email', CAST(NEW.email_id AS TEXT), NEW.project_id,
        COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'email:' || NEW.email_id || ':project:' || NEW.project_id || ':ts:'
            || COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('reason_code', NEW.reason_code, 'auto_tagged', NEW.auto_tagged),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_email_tag_update
AFTER UPDATE OF project_id, created_at, reason_code, auto_tagged ON email_project_tags
FOR EACH ROW
WHEN NEW.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'ept_upd:' || NEW.email_id || ':' || NEW.project_id || ':'
            || COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'email', CAST(NEW.email_id AS TEXT), NEW.project_id,
        COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'email:' || NEW.email_id || ':project:' || NEW.project_id || ':ts:'
            || COALESCE(NEW.created_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('reason_code', NEW.reason_code, 'auto_tagged', NEW.auto_tagged),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_email_tag_reassign_delete_old
AFTER UPDATE OF project_id ON email_project_tags
FOR EACH ROW
WHEN OLD.project_id IS NOT NULL
 AND NEW.project_id IS NOT NULL
 AND OLD.project_id <> NEW.project_id
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'ept_reassign_del_old:' || OLD.email_id || ':' || OLD.project_id || ':'
            || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'email', CAST(OLD.email_id AS TEXT), OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'email:' || OLD.email_id || ':project:' || OLD.project_id || ':delete_reassign',
        json_object('reason_code', OLD.reason_code, 'auto_tagged', OLD.auto_tagged),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

-- A project that is being deleted takes its events with it, so clearing the tag's
-- project as part of that deletion queues nothing.
CREATE TRIGGER trg_team_vector_outbox_email_tag_unset_project
AFTER UPDATE OF project_id ON email_project_tags
FOR EACH ROW
WHEN OLD.project_id IS NOT NULL
 AND NEW.project_id IS NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'ept_unset:' || OLD.email_id || ':' || OLD.project_id || ':'
            || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'email', CAST(OLD.email_id AS TEXT), OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'email:' || OLD.email_id || ':project:' || OLD.project_id || ':delete_unset',
        json_object('reason_code', OLD.reason_code, 'auto_tagged', OLD.auto_tagged),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_email_tag_delete
AFTER DELETE ON email_project_tags
FOR EACH ROW
WHEN OLD.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'ept_del:' || OLD.email_id || ':' || OLD.project_id || ':'
            || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'email', CAST(OLD.email_id AS TEXT), OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'email:' || OLD.email_id || ':project:' || OLD.project_id || ':delete',
        json_object('reason_code', OLD.reason_code, 'auto_tagged', OLD.auto_tagged),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

-- Project metadata.

CREATE TRIGGER trg_team_vector_outbox_project_insert
AFTER INSERT ON projects
FOR EACH ROW
WHEN COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'proj_ins:' || NEW.id || ':' || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'project_metadata', CAST(NEW.id AS TEXT), NEW.id,
        COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'project:' || NEW.id || ':ts:' || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('name', NEW.name, 'code', NEW.code, 'status', NEW.status),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_project_update
AFTER UPDATE OF name, description, status, updated_at ON projects
FOR EACH ROW
WHEN COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'proj_upd:' || NEW.id || ':' || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'project_metadata', CAST(NEW.id AS TEXT), NEW.id,
        COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'project:' || NEW.id || ':ts:' || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('name', NEW.name, 'code', NEW.code, 'status', NEW.status),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

-- Outbox rows belong to their project and cannot outlive it: a deleted project takes
-- its pending events with it (also when foreign keys are not enforced on a connection).
CREATE TRIGGER trg_team_vector_outbox_project_delete
AFTER DELETE ON projects
FOR EACH ROW
BEGIN
    DELETE FROM team_vector_outbox WHERE project_id = OLD.id;
END;

-- Meeting transcripts (documents of type "transcript").

CREATE TRIGGER trg_team_vector_outbox_transcript_project_insert
AFTER INSERT ON documents
FOR EACH ROW
WHEN NEW.doc_type = 'transcript'
 AND NEW.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'doc_ins:' || NEW.doc_id || ':' || NEW.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'upsert_chunk', 'transcript', NEW.doc_id, NEW.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'transcript:' || NEW.doc_id || ':project:' || NEW.project_id || ':insert',
        json_object('doc_type', NEW.doc_type),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_transcript_project_update
AFTER UPDATE OF project_id ON documents
FOR EACH ROW
WHEN NEW.doc_type = 'transcript'
 AND NEW.project_id IS NOT NULL
 AND (OLD.project_id IS NULL OR OLD.project_id <> NEW.project_id)
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'doc_upd:' || NEW.doc_id || ':' || NEW.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'upsert_chunk', 'transcript', NEW.doc_id, NEW.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'transcript:' || NEW.doc_id || ':project:' || NEW.project_id || ':ts:'
            || CAST(strftime('%s', 'now') AS INTEGER),
        json_object('doc_type', NEW.doc_type),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_transcript_project_reassign_delete_old
AFTER UPDATE OF project_id ON documents
FOR EACH ROW
WHEN NEW.doc_type = 'transcript'
 AND OLD.project_id IS NOT NULL
 AND NEW.project_id IS NOT NULL
 AND OLD.project_id <> NEW.project_id
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'doc_reassign_del_old:' || OLD.doc_id || ':' || OLD.project_id || ':'
            || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'transcript', OLD.doc_id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'transcript:' || OLD.doc_id || ':project:' || OLD.project_id || ':delete_reassign',
        json_object('doc_type', OLD.doc_type),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

-- As for tags, clearing the project because the project itself is being deleted queues
-- nothing.
CREATE TRIGGER trg_team_vector_outbox_transcript_project_remove
AFTER UPDATE OF project_id ON documents
FOR EACH ROW
WHEN NEW.doc_type = 'transcript'
 AND OLD.project_id IS NOT NULL
 AND NEW.project_id IS NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'doc_del:' || OLD.doc_id || ':' || OLD.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'transcript', OLD.doc_id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'transcript:' || OLD.doc_id || ':project:' || OLD.project_id || ':delete',
        json_object('doc_type', OLD.doc_type),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_transcript_delete
AFTER DELETE ON documents
FOR EACH ROW
WHEN OLD.doc_type = 'transcript'
 AND OLD.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'doc_delete:' || OLD.doc_id || ':' || OLD.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'transcript', OLD.doc_id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'transcript:' || OLD.doc_id || ':project:' || OLD.project_id || ':delete',
        json_object('doc_type', OLD.doc_type),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;
