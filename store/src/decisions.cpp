// Prompt rules, their runs and cache, mail by provider id, and commitments.
#include "parvix/store/decisions.hpp"

#include "repo_support.hpp"

namespace parvix::store {

namespace {

namespace json = core::json;
using repo_detail::read_named;

constexpr std::string_view kRuleColumns =
    "rule_id, name, is_enabled, execution_mode, applies_to, gating_policy, llm_model_ref, prompt_text, action_type, "
    "action_params_json, guardrail_keywords_json, match_threshold, max_actions_per_day, created_at, updated_at";

// A stored word: the JSON string of the word, or an object whose only key is
// the word with a null value; anything else gives the fallback.
template <class E>
E stored_word(const std::string& text, E fallback) {
  auto doc = json::parse(text);
  if (!doc) return fallback;
  const auto& v = doc->root;
  std::string word;
  if (v.is_string()) {
    word = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    word = v.begin().key();
  } else {
    return fallback;
  }
  auto e = json::enum_from_word<E>(word);
  return e ? *e : fallback;
}

StoreResult<core::PromptRuleRun> run_from_row(const Row& row) {
  core::PromptRuleRun run;
  std::optional<StoreError> e;
  std::optional<std::string> output;
  read_named(row, "run_id", run.run_id, e);
  read_named(row, "rule_id", run.rule_id, e);
  read_named(row, "message_id", run.message_id, e);
  read_named(row, "conversation_id", run.conversation_id, e);
  read_named(row, "direction", run.direction, e);
  read_named(row, "folder", run.folder, e);
  read_named(row, "gated_reason", run.gated_reason, e);
  read_named(row, "evaluation_status", run.evaluation_status, e);
  read_named(row, "evaluation_confidence", run.evaluation_confidence, e);
  read_named(row, "llm_used", run.llm_used, e);
  read_named(row, "llm_cache_hit", run.llm_cache_hit, e);
  read_named(row, "llm_model", run.llm_model, e);
  read_named(row, "prompt_version", run.prompt_version, e);
  read_named(row, "input_digest", run.input_digest, e);
  read_named(row, "llm_output_json", output, e);
  read_named(row, "started_at", run.started_at, e);
  read_named(row, "finished_at", run.finished_at, e);
  read_named(row, "error_message", run.error_message, e);
  if (e) return std::unexpected(std::move(*e));
  if (output)
    if (auto doc = json::parse(*output)) run.llm_output_json = std::move(doc->root);
  return run;
}

}  // namespace

StoreResult<core::PromptRule> row_to_prompt_rule(const Row& row) {
  core::PromptRule rule;
  std::optional<StoreError> e;
  std::string execution_mode, applies_to, gating_policy, action_type, params, keywords;
  read_named(row, "rule_id", rule.rule_id, e);
  read_named(row, "name", rule.name, e);
  read_named(row, "is_enabled", rule.is_enabled, e);
  read_named(row, "execution_mode", execution_mode, e);
  read_named(row, "applies_to", applies_to, e);
  read_named(row, "gating_policy", gating_policy, e);
  read_named(row, "llm_model_ref", rule.llm_model_ref, e);
  read_named(row, "prompt_text", rule.prompt_text, e);
  read_named(row, "action_type", action_type, e);
  read_named(row, "action_params_json", params, e);
  read_named(row, "guardrail_keywords_json", keywords, e);
  read_named(row, "match_threshold", rule.match_threshold, e);
  read_named(row, "max_actions_per_day", rule.max_actions_per_day, e);
  read_named(row, "created_at", rule.created_at, e);
  read_named(row, "updated_at", rule.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  rule.execution_mode = stored_word(execution_mode, core::PromptExecutionMode::Manual);
  rule.applies_to = stored_word(applies_to, core::PromptAppliesTo::Inbox);
  rule.gating_policy = stored_word(gating_policy, core::GatingPolicy::Normal);
  rule.action_type = stored_word(action_type, core::PromptActionType::CreateTag);
  if (auto doc = json::parse(params)) rule.action_params = std::move(doc->root);
  else rule.action_params = json::Value::object();
  auto words = json::from_text<std::vector<std::string>>(keywords);
  rule.guardrail_keywords = words ? std::move(*words) : std::vector<std::string>{};
  return rule;
}

StoreResult<std::vector<core::PromptRule>> list_prompt_rules(const ValidatedStore& store) {
  return repo_detail::fetch_all<core::PromptRule>(
      store, "SELECT " + std::string(kRuleColumns) + " FROM prompt_rules ORDER BY created_at DESC", row_to_prompt_rule);
}

StoreResult<void> log_prompt_run(const ValidatedStore& store, const core::PromptRuleRun& run) {
  std::optional<std::string> output;
  if (run.llm_output_json) output = json::dump_compact(json::to_ordered(*run.llm_output_json));
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO prompt_rule_runs (run_id, rule_id, message_id, conversation_id, direction, folder, gated_reason,"
      " evaluation_status, evaluation_confidence, llm_used, llm_cache_hit, llm_model, prompt_version, input_digest,"
      " llm_output_json, started_at, finished_at, error_message)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT(run_id) DO UPDATE SET gated_reason = excluded.gated_reason,"
      " evaluation_status = excluded.evaluation_status, evaluation_confidence = excluded.evaluation_confidence,"
      " llm_used = excluded.llm_used, llm_cache_hit = excluded.llm_cache_hit, llm_model = excluded.llm_model,"
      " prompt_version = excluded.prompt_version, input_digest = excluded.input_digest,"
      " llm_output_json = excluded.llm_output_json, started_at = excluded.started_at,"
      " finished_at = excluded.finished_at, error_message = excluded.error_message",
      run.run_id, run.rule_id, run.message_id, run.conversation_id, run.direction, run.folder, run.gated_reason,
      run.evaluation_status, run.evaluation_confidence, run.llm_used, run.llm_cache_hit, run.llm_model,
      run.prompt_version, run.input_digest, output, run.started_at, run.finished_at, run.error_message));
  return {};
}

StoreResult<void> store_prompt_cache(const ValidatedStore& store, const core::PromptLlmCache& entry) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO prompt_llm_cache (cache_key, rule_id, prompt_version, model_id, message_id, input_digest,"
      " response_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT(cache_key) DO UPDATE SET response_json = excluded.response_json, created_at = excluded.created_at",
      entry.cache_key, entry.rule_id, entry.prompt_version, entry.model_id, entry.message_id, entry.input_digest,
      json::dump_compact(json::to_ordered(entry.response_json)), entry.created_at));
  return {};
}

StoreResult<std::optional<core::PromptRuleRun>> get_last_run_for_rule_email(const ValidatedStore& store,
                                                                            std::string_view rule_id,
                                                                            std::string_view message_id) {
  auto runs = PARVIX_TRY(repo_detail::fetch_all<core::PromptRuleRun>(
      store,
      "SELECT run_id, rule_id, message_id, conversation_id, direction, folder, gated_reason, evaluation_status,"
      " evaluation_confidence, llm_used, llm_cache_hit, llm_model, prompt_version, input_digest, llm_output_json,"
      " started_at, finished_at, error_message FROM prompt_rule_runs WHERE rule_id = ? AND message_id = ?"
      " ORDER BY started_at DESC LIMIT 1",
      run_from_row, rule_id, message_id));
  if (runs.empty()) return std::optional<core::PromptRuleRun>();
  return std::optional<core::PromptRuleRun>(std::move(runs.front()));
}

StoreResult<std::optional<types::email_tagging::EmailRecord>> get_email_by_external_id(const ValidatedStore& store,
                                                                                       std::string_view external_id) {
  using types::email_tagging::EmailRecord;
  auto rows = PARVIX_TRY(repo_detail::fetch_all<EmailRecord>(
      store,
      "SELECT e.id AS id, e.source_message_id AS external_id, 'email' AS artifact_type, e.source AS source,"
      " e.subject AS subject,"
      " CASE WHEN a.content IS NOT NULL AND a.content <> '' THEN a.content ELSE e.body_preview END AS body_text,"
      " e.from_email AS sender_email,"
      " CASE WHEN a.from_field IS NOT NULL AND a.from_field <> '' THEN a.from_field ELSE e.from_email END"
      "  AS from_field,"
      " a.to_field AS to_field, a.cc_field AS cc_field, e.received_at AS received_at, e.created_at AS created_at"
      " FROM emails e LEFT JOIN artifacts a ON a.external_id = e.source_message_id"
      " WHERE e.source_message_id = ? LIMIT 1",
      &EmailRecord::from_row, external_id));
  if (rows.empty()) return std::optional<EmailRecord>();
  return std::optional<EmailRecord>(std::move(rows.front()));
}

StoreResult<CommitmentRow> CommitmentRow::from_row(const Row& row) {
  CommitmentRow c;
  std::optional<StoreError> e;
  read_named(row, "id", c.id, e);
  read_named(row, "action_text", c.action_text, e);
  read_named(row, "status", c.status, e);
  read_named(row, "due_at", c.due_at, e);
  read_named(row, "decision_gate", c.decision_gate, e);
  read_named(row, "actor_person_id", c.actor_person_id, e);
  read_named(row, "actor_name", c.actor_name, e);
  read_named(row, "actor_email", c.actor_email, e);
  read_named(row, "subject_entity_type", c.subject_entity_type, e);
  read_named(row, "subject_entity_id", c.subject_entity_id, e);
  read_named(row, "email_subject", c.email_subject, e);
  read_named(row, "project_name", c.project_name, e);
  read_named(row, "created_at", c.created_at, e);
  read_named(row, "updated_at", c.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  return c;
}

void CommitmentRow::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("action_text", action_text)
      .field("status", status)
      .field("due_at", due_at)
      .field("decision_gate", decision_gate)
      .field("actor_person_id", actor_person_id)
      .field("actor_name", actor_name)
      .field("actor_email", actor_email)
      .field("subject_entity_type", subject_entity_type)
      .field("subject_entity_id", subject_entity_id)
      .field("email_subject", email_subject)
      .field("project_name", project_name)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

StoreResult<std::int64_t> insert_commitment(const ValidatedStore& store, const CommitmentInsert& c) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_one<std::int64_t>(
      "INSERT INTO commitments (subject_entity_type, subject_entity_id, actor_person_id, action_text, due_at, status,"
      " decision_gate, source_claim_ids_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " RETURNING id",
      c.subject_entity_type, c.subject_entity_id, c.actor_person_id, c.action_text, c.due_at, c.status,
      c.decision_gate, json::to_compact(c.source_claim_ids), c.at, c.at);
}

StoreResult<std::vector<CommitmentRow>> list_commitments(const ValidatedStore& store, const CommitmentFilter& f,
                                                         std::uint32_t limit, std::uint32_t offset) {
  return repo_detail::fetch_all<CommitmentRow>(
      store,
      "SELECT c.id AS id, c.action_text AS action_text, COALESCE(c.status, '') AS status, c.due_at AS due_at,"
      " c.decision_gate AS decision_gate, c.actor_person_id AS actor_person_id, p.name AS actor_name,"
      " p.email AS actor_email, c.subject_entity_type AS subject_entity_type,"
      " c.subject_entity_id AS subject_entity_id,"
      " CASE WHEN c.subject_entity_type = 'email'"
      "  THEN (SELECT e.subject FROM emails e WHERE e.id = c.subject_entity_id) END AS email_subject,"
      " CASE WHEN c.subject_entity_type = 'email'"
      "  THEN (SELECT pr.name FROM email_project_tags t JOIN projects pr ON pr.id = t.project_id"
      "   WHERE t.email_id = c.subject_entity_id"
      "   ORDER BY COALESCE(t.auto_tagged, 0) ASC, t.created_at DESC, t.id DESC LIMIT 1) END AS project_name,"
      " c.created_at AS created_at, c.updated_at AS updated_at"
      " FROM commitments c LEFT JOIN people p ON p.id = c.actor_person_id"
      " WHERE (?1 IS NULL OR c.actor_person_id = ?1)"
      " AND (?2 IS NULL OR (c.subject_entity_type = 'email'"
      "  AND c.subject_entity_id IN (SELECT t.email_id FROM email_project_tags t WHERE t.project_id = ?2)))"
      " AND (?3 IS NULL OR c.status = ?3)"
      " ORDER BY CASE WHEN c.status = 'open' THEN 0 ELSE 1 END, c.due_at IS NULL, c.due_at ASC, c.created_at DESC,"
      " c.id DESC"
      " LIMIT ?4 OFFSET ?5",
      &CommitmentRow::from_row, f.actor_person_id, f.project_id, f.status, limit, offset);
}

}  // namespace parvix::store
