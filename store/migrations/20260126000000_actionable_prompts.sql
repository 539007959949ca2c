-- actionable prompts: the user's prompt rules, their evaluation runs against mail, the
-- actions they executed and the cache of model answers.

CREATE TABLE prompt_rules (
    rule_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    is_enabled INTEGER NOT NULL DEFAULT 1,
    applies_to TEXT NOT NULL,
    gating_policy TEXT NOT NULL,
    llm_model_ref TEXT,
    prompt_text TEXT NOT NULL,
    action_type TEXT NOT NULL,
    action_params_json TEXT NOT NULL,
    match_threshold REAL NOT NULL DEFAULT 0.8,
    max_actions_per_day INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE prompt_rule_runs (
    run_id TEXT PRIMARY KEY,
    rule_id TEXT NOT NULL REFERENCES prompt_rules(rule_id) ON DELETE CASCADE,
    message_id TEXT NOT NULL,
    conversation_id TEXT,
    direction TEXT NOT NULL,
    folder TEXT NOT NULL,
    gated_reason TEXT,
    evaluation_status TEXT NOT NULL,
    evaluation_confidence REAL,
    llm_used INTEGER NOT NULL DEFAULT 0,
    llm_cache_hit INTEGER NOT NULL DEFAULT 0,
    llm_model TEXT,
    prompt_version TEXT NOT NULL,
    input_digest TEXT NOT NULL,
    llm_output_json TEXT,
    started_at INTEGER NOT NULL,
    finished_at INTEGER,
    error_message TEXT
);
CREATE INDEX idx_prompt_runs_rule_started ON prompt_rule_runs(rule_id, started_at);
CREATE INDEX idx_prompt_runs_message ON prompt_rule_runs(message_id);
CREATE INDEX idx_prompt_runs_status ON prompt_rule_runs(evaluation_status);
CREATE UNIQUE INDEX idx_prompt_runs_unique_rule_msg ON prompt_rule_runs(rule_id, message_id);

CREATE TABLE prompt_rule_actions (
    action_id TEXT PRIMARY KEY,
    run_id TEXT NOT NULL REFERENCES prompt_rule_runs(run_id) ON DELETE CASCADE,
    rule_id TEXT NOT NULL REFERENCES prompt_rules(rule_id) ON DELETE CASCADE,
    message_id TEXT NOT NULL,
    action_type TEXT NOT NULL,
    action_params_json TEXT NOT NULL,
    action_status TEXT NOT NULL,
    action_result_json TEXT,
    error_message TEXT,
    executed_at INTEGER NOT NULL
);
CREATE INDEX idx_prompt_actions_rule_exec ON prompt_rule_actions(rule_id, executed_at);
CREATE INDEX idx_prompt_actions_message ON prompt_rule_actions(message_id);

CREATE TABLE prompt_llm_cache (
    cache_key TEXT PRIMARY KEY,
    rule_id TEXT NOT NULL,
    prompt_version TEXT NOT NULL,
    model_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    input_digest TEXT NOT NULL,
    response_json TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_prompt_cache_rule ON prompt_llm_cache(rule_id);
