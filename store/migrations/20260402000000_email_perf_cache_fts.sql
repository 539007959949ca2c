-- email perf cache fts: the effective time of a mail kept by triggers, the per-mail
-- cache that the mail list reads, and the full-text index over mail.

-- Effective time: the first of received, sent and created time.
ALTER TABLE emails ADD COLUMN effective_ts INTEGER;
UPDATE emails SET effective_ts = COALESCE(received_at, sent_at, created_at);

CREATE INDEX idx_emails_effective_ts ON emails(effective_ts DESC, id DESC);
CREATE INDEX idx_emails_direction_effective_ts ON emails(direction, effective_ts DESC, id DESC);
CREATE INDEX idx_emails_source_effective_ts ON emails(source, effective_ts DESC, id DESC);

CREATE TRIGGER trg_emails_effective_ts_insert
AFTER INSERT ON emails
FOR EACH ROW
WHEN NEW.effective_ts IS NULL
BEGIN
    UPDATE emails SET effective_ts = COALESCE(NEW.received_at, NEW.sent_at, NEW.created_at)
    WHERE id = NEW.id;
END;

CREATE TRIGGER trg_emails_effective_ts_update
AFTER UPDATE OF received_at, sent_at, created_at ON emails
FOR EACH ROW
BEGIN
    UPDATE emails SET effective_ts = COALESCE(NEW.received_at, NEW.sent_at, NEW.created_at)
    WHERE id = NEW.id;
END;

-- Per-mail cache of the mail list.
CREATE TABLE email_computed_cache (
    email_id INTEGER PRIMARY KEY REFERENCES emails(id) ON DELETE CASCADE,
    has_graph_a INTEGER NOT NULL DEFAULT 0,
    has_graph_b INTEGER NOT NULL DEFAULT 0,
    urgency TEXT,
    status TEXT,
    suggested_action_json TEXT,
    updated_at INTEGER NOT NULL
);

INSERT INTO email_computed_cache (email_id, has_graph_a, has_graph_b, urgency, status, updated_at)
SELECT e.id,
       EXISTS (SELECT 1 FROM graph_a_candidates c WHERE c.email_id = e.id),
       EXISTS (SELECT 1 FROM graph_b_actions a WHERE a.email_id = e.id)
           OR EXISTS (SELECT 1 FROM graph_b_issues i WHERE i.email_id = e.id),
       (SELECT i.severity FROM graph_b_issues i
        WHERE i.email_id = e.id AND i.severity IN ('high', 'medium', 'low')
        ORDER BY CASE i.severity WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END
        LIMIT 1),
       CASE
           WHEN EXISTS (SELECT 1 FROM graph_b_actions a WHERE a.email_id = e.id AND a.status = 'pending')
               THEN 'Action Required'
           WHEN EXISTS (SELECT 1 FROM graph_b_issues i WHERE i.email_id = e.id AND i.status = 'open')
               THEN 'Issue Open'
       END,
       CAST(strftime('%s', 'now') AS INTEGER)
FROM emails e
WHERE EXISTS (SELECT 1 FROM graph_a_candidates c WHERE c.email_id = e.id)
   OR EXISTS (SELECT 1 FROM graph_b_actions a WHERE a.email_id = e.id)
   OR EXISTS (SELECT 1 FROM graph_b_issues i WHERE i.email_id = e.id);

CREATE TRIGGER trg_ecc_graph_a_insert
AFTER INSERT ON graph_a_candidates
FOR EACH ROW
BEGIN
    INSERT INTO email_computed_cache (email_id, has_graph_a, updated_at)
    VALUES (NEW.email_id, 1, CAST(strftime('%s', 'now') AS INTEGER))
    ON CONFLICT(email_id) DO UPDATE SET
        has_graph_a = 1,
        updated_at = excluded.updated_at;
END;

CREATE TRIGGER trg_ecc_graph_b_action_insert
AFTER INSERT ON graph_b_actions
FOR EACH ROW
BEGIN
    INSERT INTO email_computed_cache (email_id, has_graph_b, status, updated_at)
    VALUES (NEW.email_id, 1,
            CASE WHEN NEW.status = 'pending' THEN 'Action Required' END,
            CAST(strftime('%s', 'now') AS INTEGER))
    ON CONFLICT(email_id) DO UPDATE SET
        has_graph_b = 1,
        status = CASE WHEN NEW.status = 'pending' THEN 'Action Required' ELSE email_computed_cache.status END,
        updated_at = excluded.updated_at;
END;

-- The urgency is the highest severity seen (high, then medium, then low); an open issue
-- marks the mail "Issue Open" unless it already has a status.
CREATE TRIGGER trg_ecc_graph_b_issue_insert
AFTER INSERT ON graph_b_issues
FOR EACH ROW
BEGIN
    INSERT INTO email_computed_cache (email_id, has_graph_b, urgency, status, updated_at)
    VALUES (NEW.email_id, 1, NEW.severity,
            CASE WHEN NEW.status = 'open' THEN 'Issue Open' END,
            CAST(strftime('%s', 'now') AS INTEGER))
    ON CONFLICT(email_id) DO UPDATE SET
        has_graph_b = 1,
        urgency = CASE
            WHEN NEW.severity IS NULL OR NEW.severity NOT IN ('high', 'medium', 'low')
                THEN email_computed_cache.urgency
            WHEN CASE NEW.severity WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END
                 < CASE email_computed_cache.urgency WHEN 'high' THEN 1 WHEN 'medium' THEN 2 WHEN 'low' THEN 3 ELSE 4 END
                THEN NEW.severity
            ELSE email_computed_cache.urgency
        END,
        status = CASE
            WHEN NEW.status = 'open' AND email_computed_cache.status IS NULL THEN 'Issue Open'
            ELSE email_computed_cache.status
        END,
        updated_at = excluded.updated_at;
END;

-- Full-text index over subject, preview and sender; a missing value is indexed as
-- empty text.
CREATE VIRTUAL TABLE emails_fts USING fts5(
    subject,
    body_preview,
    from_email,
    content='emails',
    content_rowid='id',
    tokenize='porter unicode61'
);

INSERT INTO emails_fts (rowid, subject, body_preview, from_email)
SELECT id, COALESCE(subject, ''), COALESCE(body_preview, ''), COALESCE(from_email, '')
FROM emails;

CREATE TRIGGER trg_emails_fts_insert
AFTER INSERT ON emails
FOR EACH ROW
BEGIN
    INSERT INTO emails_fts (rowid, subject, body_preview, from_email)
    VALUES (NEW.id, COALESCE(NEW.subject, ''), COALESCE(NEW.body_preview, ''), COALESCE(NEW.from_email, ''));
END;

CREATE TRIGGER trg_emails_fts_delete
AFTER DELETE ON emails
FOR EACH ROW
BEGIN
    INSERT INTO emails_fts (emails_fts, rowid, subject, body_preview, from_email)
    VALUES ('delete', OLD.id, COALESCE(OLD.subject, ''), COALESCE(OLD.body_preview, ''), COALESCE(OLD.from_email, ''));
END;

CREATE TRIGGER trg_emails_fts_update
AFTER UPDATE OF subject, body_preview, from_email ON emails
FOR EACH ROW
BEGIN
    INSERT INTO emails_fts (emails_fts, rowid, subject, body_preview, from_email)
    VALUES ('delete', OLD.id, COALESCE(OLD.subject, ''), COALESCE(OLD.body_preview, ''), COALESCE(OLD.from_email, ''));
    INSERT INTO emails_fts (rowid, subject, body_preview, from_email)
    VALUES (NEW.id, COALESCE(NEW.subject, ''), COALESCE(NEW.body_preview, ''), COALESCE(NEW.from_email, ''));
END;
