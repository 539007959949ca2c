-- email calendar invite: marks mails that are calendar invitations.

ALTER TABLE emails ADD COLUMN is_calendar_invite INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_emails_calendar_invite ON emails(is_calendar_invite) WHERE is_calendar_invite = 1;
