-- graph b action issue dedupe: at most one action and one issue per mail with the same
-- text (compared in lower case without surrounding blanks); the earliest row is kept.

DELETE FROM graph_b_actions
WHERE id NOT IN (
    SELECT MIN(id) FROM graph_b_actions GROUP BY email_id, lower(trim(action_text))
);
CREATE UNIQUE INDEX idx_graph_b_actions_email_norm ON graph_b_actions(email_id, lower(trim(action_text)));

DELETE FROM graph_b_issues
WHERE id NOT IN (
    SELECT MIN(id) FROM graph_b_issues GROUP BY email_id, lower(trim(issue_text))
);
CREATE UNIQUE INDEX idx_graph_b_issues_email_norm ON graph_b_issues(email_id, lower(trim(issue_text)));
