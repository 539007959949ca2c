-- ai usage project: the deal a model call was made for.

ALTER TABLE ai_usage_log ADD COLUMN project_id INTEGER;
CREATE INDEX idx_ai_usage_log_project ON ai_usage_log(project_id, created_at) WHERE project_id IS NOT NULL;
