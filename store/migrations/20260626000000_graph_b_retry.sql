-- graph b retry: failed Graph B attempts are retried with back-off; hard failures are
-- counted towards quarantine.

ALTER TABLE graph_b_processed ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE graph_b_processed ADD COLUMN next_retry_at INTEGER;
ALTER TABLE graph_b_processed ADD COLUMN last_error TEXT;
