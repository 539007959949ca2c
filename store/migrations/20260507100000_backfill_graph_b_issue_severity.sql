-- backfill graph b issue severity: severities written in another case or with blanks are
-- brought to the words the readers compare ("high", "medium", "low"), and the mail-list
-- cache urgency is raised to the highest severity of each mail's issues.

UPDATE graph_b_issues
SET severity = lower(trim(severity))
WHERE severity IS NOT NULL
  AND lower(trim(severity)) IN ('high', 'medium', 'low')
  AND severity <> lower(trim(severity));

UPDATE email_computed_cache
SET urgency = (
    SELECT i.severity FROM graph_b_issues i
    WHERE i.email_id = email_computed_cache.email_id AND i.severity IN ('high', 'medium', 'low')
    ORDER BY CASE i.severity WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END
    LIMIT 1
)
WHERE EXISTS (
    SELECT 1 FROM graph_b_issues i
    WHERE i.email_id = email_computed_cache.email_id AND i.severity IN ('high', 'medium', 'low')
);
