-- deal pulse win likelihood: the win likelihood from the system's own signals, and the
-- marker of deals with too little analysed content.

ALTER TABLE deal_pulse ADD COLUMN win_likelihood REAL;
ALTER TABLE deal_pulse ADD COLUMN insufficient_data INTEGER NOT NULL DEFAULT 0;
