-- pipeline runs progress: the number of mails a run will process and has processed.

ALTER TABLE pipeline_runs ADD COLUMN total_emails INTEGER;
ALTER TABLE pipeline_runs ADD COLUMN processed_emails INTEGER NOT NULL DEFAULT 0;
