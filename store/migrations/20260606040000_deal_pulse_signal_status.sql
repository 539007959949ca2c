-- deal pulse signal status: the headline status from outcome signals.

ALTER TABLE deal_pulse ADD COLUMN signal_status TEXT;
