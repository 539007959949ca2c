-- project subtype: the confirmed subtype of a project within its industry profile.

ALTER TABLE projects ADD COLUMN project_subtype TEXT;
