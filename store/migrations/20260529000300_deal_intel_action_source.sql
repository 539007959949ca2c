-- deal intel action source: the most relevant source mail of an insight and its label.

ALTER TABLE proactive_insights ADD COLUMN source_email_id INTEGER;
ALTER TABLE proactive_insights ADD COLUMN source_label TEXT;
