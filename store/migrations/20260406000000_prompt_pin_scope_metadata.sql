-- prompt pin scope metadata: a pin is global or belongs to one deal, and records who
-- pinned it, when, and the prompt's run statistics.

ALTER TABLE project_type_prompts ADD COLUMN pin_scope TEXT NOT NULL DEFAULT 'global';
ALTER TABLE project_type_prompts ADD COLUMN pin_project_id INTEGER;
ALTER TABLE project_type_prompts ADD COLUMN pinned_by TEXT;
ALTER TABLE project_type_prompts ADD COLUMN pinned_at INTEGER;
ALTER TABLE project_type_prompts ADD COLUMN last_run_at INTEGER;
ALTER TABLE project_type_prompts ADD COLUMN run_count INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_project_type_prompts_pin_scope
    ON project_type_prompts(pin_scope, pin_project_id, is_pinned, is_enabled, updated_at DESC);
