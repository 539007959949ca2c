-- pinned prompt tabs: a project-type prompt can be pinned as a tab of the project page.

ALTER TABLE project_type_prompts ADD COLUMN is_pinned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE project_type_prompts ADD COLUMN pin_tab_label TEXT;
CREATE INDEX idx_project_type_prompts_pinned
    ON project_type_prompts(project_type, is_pinned, is_enabled, priority DESC);
