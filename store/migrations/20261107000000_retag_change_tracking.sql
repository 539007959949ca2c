-- retag change tracking: the call re-tag passes look only at what changed. Triggers queue
-- the calls whose tags must be derived again and count changes that affect every call
-- (deal records and projects, company domains, calls of the gong provider).

CREATE TABLE retag_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    doc_id TEXT NOT NULL
);

CREATE TABLE retag_counters (
    name TEXT PRIMARY KEY,
    seq INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO retag_counters (name, seq) VALUES ('deals', 0), ('companies', 0), ('gong_calls', 0);

CREATE TABLE retag_state (
    pass TEXT PRIMARY KEY,
    deals_seq INTEGER NOT NULL,
    companies_seq INTEGER NOT NULL,
    gong_calls_seq INTEGER NOT NULL,
    last_full_at INTEGER NOT NULL
);

-- Projects.

CREATE TRIGGER tg_retag_project_insert
AFTER INSERT ON projects
FOR EACH ROW
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'deals';
END;

CREATE TRIGGER tg_retag_project_delete
AFTER DELETE ON projects
FOR EACH ROW
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'deals';
END;

-- CRM deal records.

CREATE TRIGGER tg_retag_deal_insert
AFTER INSERT ON external_records
FOR EACH ROW
WHEN NEW.source_object = 'deal'
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'deals';
END;

CREATE TRIGGER tg_retag_deal_delete
AFTER DELETE ON external_records
FOR EACH ROW
WHEN OLD.source_object = 'deal'
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'deals';
END;

CREATE TRIGGER tg_retag_deal_update
AFTER UPDATE ON external_records
FOR EACH ROW
WHEN (OLD.source_object = 'deal' OR NEW.source_object = 'deal')
 AND (NEW.source_system IS NOT OLD.source_system
      OR NEW.source_object IS NOT OLD.source_object
      OR NEW.source_id IS NOT OLD.source_id
      OR NEW.mapped_project_id IS NOT OLD.mapped_project_id
      OR NEW.associated_company_source_id IS NOT OLD.associated_company_source_id
      OR NEW.display_name IS NOT OLD.display_name
      OR NEW.stage IS NOT OLD.stage)
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'deals';
END;

-- Company domains.

CREATE TRIGGER tg_retag_company_insert
AFTER INSERT ON companies
FOR EACH ROW
WHEN NEW.domains IS NOT NULL AND NEW.domains <> '' AND NEW.domains <> '[]'
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'companies';
END;

CREATE TRIGGER tg_retag_company_delete
AFTER DELETE ON companies
FOR EACH ROW
WHEN OLD.domains IS NOT NULL AND OLD.domains <> '' AND OLD.domains <> '[]'
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'companies';
END;

CREATE TRIGGER tg_retag_company_update
AFTER UPDATE ON companies
FOR EACH ROW
WHEN NEW.domains IS NOT OLD.domains OR NEW.external_source IS NOT OLD.external_source
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'companies';
END;

-- Transcripts.

CREATE TRIGGER tg_retag_transcript_insert
AFTER INSERT ON transcripts
FOR EACH ROW
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (NEW.doc_id);
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'gong_calls' AND NEW.provider = 'gong';
END;

CREATE TRIGGER tg_retag_transcript_update
AFTER UPDATE ON transcripts
FOR EACH ROW
WHEN NEW.doc_id IS NOT OLD.doc_id
  OR NEW.provider IS NOT OLD.provider
  OR NEW.salesforce_opportunity_id IS NOT OLD.salesforce_opportunity_id
  OR NEW.salesforce_account_id IS NOT OLD.salesforce_account_id
  OR NEW.participants_json IS NOT OLD.participants_json
  OR NEW.raw_json IS NOT OLD.raw_json
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (NEW.doc_id);
    INSERT INTO retag_queue (doc_id) SELECT OLD.doc_id WHERE OLD.doc_id IS NOT NEW.doc_id;
    UPDATE retag_counters SET seq = seq + 1
    WHERE name = 'gong_calls' AND (OLD.provider = 'gong' OR NEW.provider = 'gong');
END;

CREATE TRIGGER tg_retag_transcript_delete
AFTER DELETE ON transcripts
FOR EACH ROW
WHEN OLD.provider = 'gong'
BEGIN
    UPDATE retag_counters SET seq = seq + 1 WHERE name = 'gong_calls';
END;

-- Transcript project tags.

CREATE TRIGGER tg_retag_tag_delete
AFTER DELETE ON transcript_project_tags
FOR EACH ROW
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (OLD.doc_id);
END;

CREATE TRIGGER tg_retag_tag_update
AFTER UPDATE ON transcript_project_tags
FOR EACH ROW
WHEN NEW.doc_id IS NOT OLD.doc_id OR NEW.project_id IS NOT OLD.project_id
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (OLD.doc_id);
    INSERT INTO retag_queue (doc_id) SELECT NEW.doc_id WHERE NEW.doc_id IS NOT OLD.doc_id;
END;

-- Supersedes links between documents.

CREATE TRIGGER tg_retag_link_delete
AFTER DELETE ON document_links
FOR EACH ROW
WHEN OLD.link_type = 'supersedes'
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (OLD.src_doc_id);
END;

CREATE TRIGGER tg_retag_link_update
AFTER UPDATE ON document_links
FOR EACH ROW
WHEN (OLD.link_type = 'supersedes' OR NEW.link_type = 'supersedes')
 AND (NEW.src_doc_id IS NOT OLD.src_doc_id OR NEW.link_type IS NOT OLD.link_type)
BEGIN
    INSERT INTO retag_queue (doc_id) VALUES (OLD.src_doc_id);
    INSERT INTO retag_queue (doc_id) SELECT NEW.src_doc_id WHERE NEW.src_doc_id IS NOT OLD.src_doc_id;
END;
