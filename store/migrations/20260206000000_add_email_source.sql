-- add email source: the mailbox or account that delivered a mail.

ALTER TABLE emails ADD COLUMN source TEXT;
CREATE INDEX idx_emails_source ON emails(source);
