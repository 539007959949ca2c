-- assignment demand metadata: the project, demand class, deadline, estimates and
-- availability of an owner assignment.

ALTER TABLE email_owner_assignments ADD COLUMN project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL;
ALTER TABLE email_owner_assignments ADD COLUMN demand_class TEXT;
ALTER TABLE email_owner_assignments ADD COLUMN deadline_ts INTEGER;
ALTER TABLE email_owner_assignments ADD COLUMN eta_ts INTEGER;
ALTER TABLE email_owner_assignments ADD COLUMN estimated_effort_hours REAL;
ALTER TABLE email_owner_assignments ADD COLUMN availability_status TEXT;
CREATE INDEX idx_email_owner_assignments_project ON email_owner_assignments(project_id, created_at DESC);
