-- llm cache: the model response cache of the gateway.

CREATE TABLE llm_cache (
    cache_key TEXT PRIMARY KEY,
    task_type TEXT NOT NULL,
    model_id TEXT NOT NULL,
    prompt_version TEXT NOT NULL,
    response_content TEXT NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER))
);
CREATE INDEX idx_llm_cache_created ON llm_cache(created_at);
