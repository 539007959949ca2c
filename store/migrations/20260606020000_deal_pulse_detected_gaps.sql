-- deal pulse detected gaps: the critical gaps detected in a run before the debounce.

ALTER TABLE deal_pulse ADD COLUMN detected_gaps_json TEXT;
