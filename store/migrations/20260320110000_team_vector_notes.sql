-- team vector notes: project notes queue team-vector events like tagged mail and
-- transcripts while the mode is "team".

CREATE TRIGGER trg_team_vector_outbox_note_insert
AFTER INSERT ON local_notes
FOR EACH ROW
WHEN NEW.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'note_ins:' || NEW.id || ':' || NEW.project_id || ':'
            || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'note', NEW.id, NEW.project_id,
        COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'note:' || NEW.id || ':project:' || NEW.project_id || ':ts:'
            || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('title', NEW.title),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_note_update
AFTER UPDATE OF title, body, project_id, updated_at ON local_notes
FOR EACH ROW
WHEN NEW.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'note_upd:' || NEW.id || ':' || NEW.project_id || ':'
            || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'upsert_chunk', 'note', NEW.id, NEW.project_id,
        COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        'note:' || NEW.id || ':project:' || NEW.project_id || ':ts:'
            || COALESCE(NEW.updated_at, CAST(strftime('%s', 'now') AS INTEGER)),
        json_object('title', NEW.title),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_note_reassign_delete_old
AFTER UPDATE OF project_id ON local_notes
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
        'note_reassign_del_old:' || OLD.id || ':' || OLD.project_id || ':'
            || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'note', OLD.id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'note:' || OLD.id || ':project:' || OLD.project_id || ':delete_reassign',
        json_object('title', OLD.title),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

-- Clearing the project because the project itself is being deleted queues nothing.
CREATE TRIGGER trg_team_vector_outbox_note_unset_project
AFTER UPDATE OF project_id ON local_notes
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
        'note_unset:' || OLD.id || ':' || OLD.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'note', OLD.id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'note:' || OLD.id || ':project:' || OLD.project_id || ':delete_unset',
        json_object('title', OLD.title),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;

CREATE TRIGGER trg_team_vector_outbox_note_delete
AFTER DELETE ON local_notes
FOR EACH ROW
WHEN OLD.project_id IS NOT NULL
 AND COALESCE((SELECT vector_mode FROM team_vector_sync_state WHERE id = 1), 'local') = 'team'
 AND EXISTS (SELECT 1 FROM projects WHERE id = OLD.project_id)
BEGIN
    INSERT OR IGNORE INTO team_vector_outbox
        (event_id, operation, source_kind, source_id, project_id, source_updated_at,
         idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at)
    VALUES (
        'note_del:' || OLD.id || ':' || OLD.project_id || ':' || CAST(strftime('%s', 'now') AS INTEGER),
        'delete_chunk', 'note', OLD.id, OLD.project_id,
        CAST(strftime('%s', 'now') AS INTEGER),
        'note:' || OLD.id || ':project:' || OLD.project_id || ':delete',
        json_object('title', OLD.title),
        'pending', 0,
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER),
        CAST(strftime('%s', 'now') AS INTEGER));
END;
