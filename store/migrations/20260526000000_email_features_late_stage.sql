-- email features late stage: routing flag for late-stage deal language.

ALTER TABLE email_features ADD COLUMN is_late_stage_signal INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_email_features_late_stage ON email_features(is_late_stage_signal) WHERE is_late_stage_signal = 1;
