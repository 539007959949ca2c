-- proactive agent: the local copy of the agent policies, the insights the agents
-- produce, a cache of query results, and the cloud-sync flag of chat messages.

CREATE TABLE agent_policies_cache (
    policy_key TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    system_prompt TEXT NOT NULL,
    cadence_cron TEXT,
    trigger_type TEXT NOT NULL DEFAULT 'event_based',
    trigger_config TEXT NOT NULL DEFAULT '{}',
    tone_guide TEXT,
    industry_notes TEXT,
    is_enabled INTEGER NOT NULL DEFAULT 1,
    fetched_at INTEGER NOT NULL
);

CREATE TABLE proactive_insights (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    insight_type TEXT NOT NULL,
    policy_key TEXT NOT NULL,
    target_id TEXT NOT NULL,
    project_id INTEGER,
    content_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    generated_at INTEGER NOT NULL,
    expires_at INTEGER,
    cloud_synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_proactive_insights_project ON proactive_insights(project_id, generated_at DESC);
CREATE INDEX idx_proactive_insights_status_expires ON proactive_insights(status, expires_at);
CREATE INDEX idx_proactive_insights_target ON proactive_insights(target_id, insight_type);

CREATE TABLE work_intelligence_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    query_hash TEXT NOT NULL UNIQUE,
    query_text TEXT NOT NULL,
    result_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX idx_wi_cache_expires ON work_intelligence_cache(expires_at);
CREATE INDEX idx_wi_cache_hash ON work_intelligence_cache(query_hash);

ALTER TABLE chat_messages ADD COLUMN cloud_synced INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_chat_messages_cloud_synced ON chat_messages(cloud_synced, created_at) WHERE cloud_synced = 0;
