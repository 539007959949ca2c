-- project identify settings: project-identification settings as JSON on a settings row.

ALTER TABLE settings ADD COLUMN project_identify_settings_json TEXT;
