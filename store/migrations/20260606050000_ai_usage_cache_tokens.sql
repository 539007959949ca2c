-- ai usage cache tokens: prompt-cache write and read tokens of a model call.

ALTER TABLE ai_usage_log ADD COLUMN cache_creation_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ai_usage_log ADD COLUMN cache_read_tokens INTEGER NOT NULL DEFAULT 0;
