-- email project tags unique: at most one tag per mail and project (rows without a project,
-- which record an untagged examination, are not limited). Of duplicates, a manual tag wins
-- over an automatic one, then the newest.

DELETE FROM email_project_tags
WHERE project_id IS NOT NULL
  AND id NOT IN (
      SELECT (
          SELECT t2.id FROM email_project_tags t2
          WHERE t2.email_id = t1.email_id AND t2.project_id = t1.project_id
          ORDER BY COALESCE(t2.auto_tagged, 0) ASC, t2.created_at DESC, t2.id DESC
          LIMIT 1
      )
      FROM email_project_tags t1
      WHERE t1.project_id IS NOT NULL
      GROUP BY t1.email_id, t1.project_id
  );
CREATE UNIQUE INDEX idx_email_project_tags_unique_pair
    ON email_project_tags(email_id, project_id) WHERE project_id IS NOT NULL;
