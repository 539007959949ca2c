-- ai usage stats: one row per model call made through the gateway.

CREATE TABLE ai_usage_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    call_source TEXT NOT NULL,
    model_id TEXT NOT NULL,
    provider TEXT,
    tokens_input INTEGER DEFAULT 0,
    tokens_output INTEGER DEFAULT 0,
    cache_hit INTEGER NOT NULL DEFAULT 0,
    success INTEGER NOT NULL DEFAULT 1,
    latency_ms INTEGER,
    error_message TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_ai_usage_created ON ai_usage_log(created_at);
CREATE INDEX idx_ai_usage_model ON ai_usage_log(model_id);
CREATE INDEX idx_ai_usage_provider ON ai_usage_log(provider);
CREATE INDEX idx_ai_usage_source ON ai_usage_log(call_source);
