-- deal pulse stage: the deduced sales stage, its rank, floor and confidence, and the
-- highest win likelihood honoured so far.

ALTER TABLE deal_pulse ADD COLUMN stage TEXT;
ALTER TABLE deal_pulse ADD COLUMN stage_rank INTEGER;
ALTER TABLE deal_pulse ADD COLUMN stage_floor REAL;
ALTER TABLE deal_pulse ADD COLUMN stage_confidence REAL;
ALTER TABLE deal_pulse ADD COLUMN last_win_ratchet REAL;
