-- deal pulse primary and smoothing: the smoothed headline score, its framing and the
-- profile and subtype it was computed for.

ALTER TABLE deal_pulse ADD COLUMN primary_score REAL;
ALTER TABLE deal_pulse ADD COLUMN primary_score_raw REAL;
ALTER TABLE deal_pulse ADD COLUMN primary_mode TEXT;
ALTER TABLE deal_pulse ADD COLUMN industry_profile TEXT;
ALTER TABLE deal_pulse ADD COLUMN project_subtype TEXT;
ALTER TABLE deal_pulse ADD COLUMN pending_gap_runs INTEGER NOT NULL DEFAULT 0;
