-- ai usage key source: whose key paid for a model call.

ALTER TABLE ai_usage_log ADD COLUMN key_source TEXT NOT NULL DEFAULT 'unknown';
CREATE INDEX idx_ai_usage_created_key_source ON ai_usage_log(created_at, key_source);
