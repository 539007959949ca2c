-- forecast fields: the CRM forecast category, probability, deal type and next step of
-- imported records, and the same values in the daily portfolio snapshots.

ALTER TABLE external_records ADD COLUMN forecast_category TEXT;
ALTER TABLE external_records ADD COLUMN probability REAL;
ALTER TABLE external_records ADD COLUMN deal_type TEXT;
ALTER TABLE external_records ADD COLUMN next_step TEXT;

ALTER TABLE portfolio_snapshots ADD COLUMN forecast_category TEXT;
ALTER TABLE portfolio_snapshots ADD COLUMN probability REAL;
ALTER TABLE portfolio_snapshots ADD COLUMN deal_type TEXT;
