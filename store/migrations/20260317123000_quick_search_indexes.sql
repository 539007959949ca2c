-- quick search indexes: quick search looks mail up by subject and sender.

CREATE INDEX idx_emails_subject ON emails(subject);
CREATE INDEX idx_emails_from_email ON emails(from_email);
