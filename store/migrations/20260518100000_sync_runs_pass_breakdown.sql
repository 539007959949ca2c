-- sync runs pass breakdown: per-pass counts of a sync run.

ALTER TABLE sync_runs ADD COLUMN pass_breakdown_json TEXT;
