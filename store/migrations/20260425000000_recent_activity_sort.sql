-- recent activity sort: projects are sorted by their latest activity (mail tagged to them,
-- changes of their CRM records); triggers move the time forward, never backwards.

ALTER TABLE projects ADD COLUMN last_activity_at INTEGER;
CREATE INDEX idx_projects_last_activity_at ON projects(last_activity_at DESC);

UPDATE projects
SET last_activity_at = (
    SELECT MAX(t) FROM (
        SELECT e.received_at AS t
        FROM email_project_tags ept
        JOIN emails e ON e.id = ept.email_id
        WHERE ept.project_id = projects.id
        UNION ALL
        SELECT er.source_last_modified_at AS t
        FROM external_records er
        WHERE er.mapped_project_id = projects.id
    )
);

CREATE TRIGGER tg_email_project_tag_bump_project_activity
AFTER INSERT ON email_project_tags
FOR EACH ROW
WHEN NEW.project_id IS NOT NULL
BEGIN
    UPDATE projects
    SET last_activity_at = (SELECT received_at FROM emails WHERE id = NEW.email_id)
    WHERE id = NEW.project_id
      AND (SELECT received_at FROM emails WHERE id = NEW.email_id) IS NOT NULL
      AND (SELECT received_at FROM emails WHERE id = NEW.email_id) > COALESCE(last_activity_at, 0);
END;

CREATE TRIGGER tg_external_record_insert_bump_project_activity
AFTER INSERT ON external_records
FOR EACH ROW
WHEN NEW.mapped_project_id IS NOT NULL AND NEW.source_last_modified_at IS NOT NULL
BEGIN
    UPDATE projects
    SET last_activity_at = NEW.source_last_modified_at
    WHERE id = NEW.mapped_project_id
      AND NEW.source_last_modified_at > COALESCE(last_activity_at, 0);
END;

CREATE TRIGGER tg_external_record_update_bump_project_activity
AFTER UPDATE OF source_last_modified_at, mapped_project_id ON external_records
FOR EACH ROW
WHEN NEW.mapped_project_id IS NOT NULL AND NEW.source_last_modified_at IS NOT NULL
BEGIN
    UPDATE projects
    SET last_activity_at = NEW.source_last_modified_at
    WHERE id = NEW.mapped_project_id
      AND NEW.source_last_modified_at > COALESCE(last_activity_at, 0);
END;
