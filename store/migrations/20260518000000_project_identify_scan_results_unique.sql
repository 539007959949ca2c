-- project identify scan results unique: one result per scan and mail; of duplicates the
-- highest score is kept.

DELETE FROM project_identify_scan_results
WHERE id NOT IN (
    SELECT (
        SELECT r2.id FROM project_identify_scan_results r2
        WHERE r2.scan_id = r1.scan_id AND r2.email_id = r1.email_id
        ORDER BY r2.score DESC, r2.id DESC
        LIMIT 1
    )
    FROM project_identify_scan_results r1
    GROUP BY r1.scan_id, r1.email_id
);
CREATE UNIQUE INDEX uniq_project_identify_scan_results_scan_email
    ON project_identify_scan_results(scan_id, email_id);
