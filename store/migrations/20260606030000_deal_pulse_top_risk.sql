-- deal pulse top risk: the top risk derived from signals at pulse time.

ALTER TABLE deal_pulse ADD COLUMN top_risk TEXT;
