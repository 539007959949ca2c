-- slow query indexes: sender lookups, CRM record listings by system and kind, and insight
-- listings by project and status.

CREATE INDEX idx_emails_from_email_domain ON emails(from_email) WHERE from_email IS NOT NULL;
CREATE INDEX idx_external_records_source_updated ON external_records(source_system, updated_at DESC);
CREATE INDEX idx_external_records_source_object_updated
    ON external_records(source_system, source_object, updated_at DESC);
CREATE INDEX idx_proactive_insights_project_gen_type
    ON proactive_insights(project_id, generated_at DESC, insight_type);
CREATE INDEX idx_proactive_insights_status_gen ON proactive_insights(status, generated_at DESC);
