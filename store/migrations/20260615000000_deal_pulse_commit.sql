-- deal pulse commit: the likelihood of closing by the CRM close date, its status, the close
-- date itself and the drivers behind the score.

ALTER TABLE deal_pulse ADD COLUMN commit_score REAL;
ALTER TABLE deal_pulse ADD COLUMN commit_status TEXT;
ALTER TABLE deal_pulse ADD COLUMN close_date INTEGER;
ALTER TABLE deal_pulse ADD COLUMN score_drivers_json TEXT;
