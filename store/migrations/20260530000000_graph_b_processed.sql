-- graph b processed: the marker that the Graph B pass attempted a mail. The marker goes
-- with its mail. Mails that already have Graph B output count as processed.

CREATE TABLE graph_b_processed (
    email_id INTEGER PRIMARY KEY REFERENCES emails(id) ON DELETE CASCADE,
    processed_at INTEGER NOT NULL
);

INSERT OR IGNORE INTO graph_b_processed (email_id, processed_at)
SELECT e.id, CAST(strftime('%s', 'now') AS INTEGER)
FROM emails e
WHERE EXISTS (SELECT 1 FROM graph_b_actions a WHERE a.email_id = e.id)
   OR EXISTS (SELECT 1 FROM graph_b_issues i WHERE i.email_id = e.id)
   OR EXISTS (SELECT 1 FROM graph_b_nodes n WHERE n.email_id = e.id)
   OR EXISTS (SELECT 1 FROM graph_b_summaries s WHERE s.email_id = e.id);
