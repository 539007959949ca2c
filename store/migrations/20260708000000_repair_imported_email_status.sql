-- repair imported email status: mails imported from a deal bundle ("imp:" message ids) that
-- arrived marked processed but were never extracted here go back to pending, and the deals
-- they are tagged to lose their scoring fingerprints so that they are scored again.

UPDATE emails
SET processing_status = 'pending'
WHERE substr(source_message_id, 1, 4) = 'imp:'
  AND processing_status = 'processed'
  AND NOT EXISTS (SELECT 1 FROM graph_a_candidates c WHERE c.email_id = emails.id)
  AND NOT EXISTS (SELECT 1 FROM graph_a_observations o WHERE o.email_id = emails.id)
  AND NOT EXISTS (SELECT 1 FROM graph_b_processed p WHERE p.email_id = emails.id);

DELETE FROM deal_score_fingerprints
WHERE project_id IN (
    SELECT t.project_id
    FROM email_project_tags t
    JOIN emails e ON e.id = t.email_id
    WHERE t.project_id IS NOT NULL
      AND substr(e.source_message_id, 1, 4) = 'imp:'
      AND e.processing_status = 'pending'
);
