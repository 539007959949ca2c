-- nda issue topic: the vocabulary gained a topic for non-disclosure agreements; the topics
-- of issues that mention one are cleared so that the start-up backfill assigns them again.

UPDATE graph_b_issues
SET canonical_topic = NULL
WHERE canonical_topic IS NOT NULL
  AND (' ' || replace(replace(replace(replace(replace(lower(issue_text), '(', ' '), ')', ' '), ',', ' '), '.', ' '), '/', ' ') || ' '
           LIKE '% nda %'
       OR ' ' || replace(replace(replace(replace(replace(lower(issue_text), '(', ' '), ')', ' '), ',', ' '), '.', ' '), '/', ' ') || ' '
           LIKE '% ndas %'
       OR lower(issue_text) LIKE '%non-disclosure%'
       OR lower(issue_text) LIKE '%non disclosure%'
       OR lower(issue_text) LIKE '%nondisclosure%');
