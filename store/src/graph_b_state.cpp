// Graph B processing state, topic resolution, issue topics, fact cleaning and
// the suggested-action refresh.
#include "parvix/store/graph_b_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "query_support.hpp"

namespace parvix::store {

namespace {

constexpr std::size_t kErrorTextMaxChars = 500;
constexpr std::int64_t kThrottleDelaySecs = 60;
constexpr std::int64_t kQuotaDelaySecs = 600;
constexpr std::int64_t kHardDelayCapSecs = 960;

// The delay before the next attempt, and the new attempt count.
std::pair<std::int64_t, std::int64_t> backoff(const GraphBFailureClass& f, std::int64_t prior) {
  using K = GraphBFailureClass::Kind;
  switch (f.kind) {
    case K::RateLimited:
    case K::Transient: return {kThrottleDelaySecs, prior};
    case K::RetryAfter:
      return {f.retry_after_secs > 0 ? static_cast<std::int64_t>(std::min<std::uint64_t>(f.retry_after_secs, INT32_MAX))
                                     : kThrottleDelaySecs,
              prior};
    case K::QuotaExhausted: return {kQuotaDelaySecs, prior};
    case K::Hard: break;
  }
  auto attempts = prior + 1;
  if (attempts >= kGraphBQuarantineAttempts) return {kGraphBQuarantineDelaySecs, attempts};
  auto p = std::clamp<std::int64_t>(prior, 0, 16);
  return {std::min<std::int64_t>(60LL << p, kHardDelayCapSecs), attempts};
}

// --- fact texts

constexpr std::array<std::string_view, 10> kMarkupResidue = {"x_bodywrap", "font-family", "doctype", "http-equiv",
                                                             "content-type", "mso-",       "msonormal", "xmlns",
                                                             "style=",       "class="};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

bool is_fact_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// --- suggested action refresh

// A JSON column as the JSON functions may read it: NULL when it is not valid
// JSON, so one damaged stored text cannot fail the whole refresh.
std::string valid_json(std::string_view column) {
  return fmt::format("(CASE WHEN json_valid({0}) THEN {0} END)", column);
}

std::string suggested_action_sql(std::size_t group_size) {
  std::string ids;
  for (std::size_t i = 0; i < group_size; ++i) ids += i ? ", (?)" : "(?)";
  auto params = valid_json("r.action_params_json");
  auto output = valid_json("pr.llm_output_json");
  auto content = valid_json("pi.content_json");
  return fmt::format(
      "WITH ids(id) AS (VALUES {ids}),"
      " cand AS ("
      " SELECT e.id AS email_id, pi.id AS insight_id, json_extract({content}, '$.draft') AS draft,"
      " pr.evaluation_confidence AS run_confidence, r.rule_id AS rule_id, r.name AS rule_name,"
      " r.action_type AS action_type,"
      " CASE json_type({params}, '$.to')"
      "  WHEN 'array' THEN 'Forward to ' || json_extract({params}, '$.to[0]')"
      "  WHEN 'text' THEN 'Forward to ' || json_extract({params}, '$.to')"
      "  ELSE CASE WHEN json_type({params}, '$.to_email') = 'text'"
      "   THEN 'Forward to ' || json_extract({params}, '$.to_email') END END AS forward_to,"
      " COALESCE(json_extract({output}, '$.meeting.start'), json_extract({output}, '$.start'), 'Meeting')"
      "  || ' · ' || COALESCE(json_array_length({output}, '$.meeting.attendees'),"
      "  json_array_length({output}, '$.attendees'), 0) || ' attendee(s)' AS meeting_detail,"
      " t.action_text AS action_text, t.llm_confidence AS action_confidence,"
      " ROW_NUMBER() OVER (PARTITION BY e.id ORDER BY"
      "  CASE WHEN pi.id IS NOT NULL THEN 0 ELSE 1 END,"
      "  COALESCE(pr.evaluation_confidence, t.llm_confidence, 0) DESC,"
      "  COALESCE(r.match_threshold, 0) DESC,"
      "  CASE REPLACE(r.action_type, '\"', '') WHEN 'draft_reply' THEN 1 WHEN 'forward' THEN 2"
      "  WHEN 'recommend_owner' THEN 3 WHEN 'create_meeting' THEN 4 WHEN 'create_tag' THEN 5 WHEN 'move' THEN 6"
      "  WHEN 'archive' THEN 7 WHEN 'delete' THEN 8 ELSE 99 END,"
      "  pr.started_at DESC, r.rule_id ASC) AS rn"
      " FROM ids JOIN emails e ON e.id = ids.id"
      " LEFT JOIN prompt_rule_runs pr ON pr.message_id = e.source_message_id AND (pr.evaluation_status = 'matched'"
      "  OR (pr.evaluation_status = 'not_matched' AND json_extract({output}, '$.match') = 1))"
      " LEFT JOIN prompt_rules r ON r.rule_id = pr.rule_id"
      " LEFT JOIN graph_b_actions t ON t.email_id = e.id"
      " LEFT JOIN proactive_insights pi ON pi.target_id = CAST(e.id AS TEXT)"
      "  AND pi.insight_type = 'email_reply_draft' AND pi.status = 'pending')"
      " INSERT INTO email_computed_cache (email_id, suggested_action_json, updated_at)"
      " SELECT email_id, CASE"
      "  WHEN insight_id IS NOT NULL THEN json_object('label', 'Draft Reply (Agent)', 'kind', 'agent_reply',"
      "   'confidence', 1.0, 'detail', draft)"
      "  WHEN action_type IS NOT NULL THEN CASE action_type"
      "   WHEN '\"forward\"' THEN json_object('label', 'Forward', 'kind', 'forward',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', COALESCE(forward_to, 'Forward'))"
      "   WHEN '\"draft_reply\"' THEN json_object('label', 'Reply', 'kind', 'reply',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Reply')"
      "   WHEN '\"archive\"' THEN json_object('label', 'Archive', 'kind', 'archive',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Archive')"
      "   WHEN '\"delete\"' THEN json_object('label', 'Delete', 'kind', 'delete',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Delete')"
      "   WHEN '\"move\"' THEN json_object('label', 'Move', 'kind', 'move',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Move')"
      "   WHEN '\"create_tag\"' THEN json_object('label', 'Tag', 'kind', 'create_tag',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Tag')"
      "   WHEN '\"create_meeting\"' THEN json_object("
      "    'label', CASE WHEN TRIM(COALESCE(rule_name, '')) <> '' THEN rule_name ELSE 'Meeting' END,"
      "    'kind', 'create_meeting', 'confidence', COALESCE(run_confidence, 1.0), 'detail', meeting_detail)"
      "   WHEN '\"recommend_owner\"' THEN json_object('label', 'Recommend Assignee', 'kind', 'recommend_owner',"
      "    'confidence', COALESCE(run_confidence, 1.0), 'detail', 'Find best assignee')"
      "   ELSE json_object('label', 'Action', 'kind', 'action', 'confidence', COALESCE(run_confidence, 1.0),"
      "    'detail', NULL) END"
      "  WHEN action_text IS NOT NULL THEN json_object('label', 'Resolve Task', 'kind', 'resolve',"
      "   'confidence', COALESCE(action_confidence, 1.0), 'detail', 'Mark task as resolved')"
      "  END, ? FROM cand WHERE rn = 1"
      " ON CONFLICT(email_id) DO UPDATE SET suggested_action_json = excluded.suggested_action_json,"
      " updated_at = excluded.updated_at",
      fmt::arg("ids", ids), fmt::arg("params", params), fmt::arg("output", output), fmt::arg("content", content));
}

}  // namespace

StoreResult<void> mark_graph_b_processed(const ValidatedStore& store, std::span<const std::int64_t> email_ids,
                                         std::string_view extractor_version) {
  if (email_ids.empty()) return {};
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  for (auto id : email_ids) {
    PARVIX_TRY(conn->execute(
        "INSERT INTO graph_b_processed (email_id, processed_at, extractor_version, attempts, next_retry_at, "
        "last_error) VALUES (?, ?, ?, 0, NULL, NULL) ON CONFLICT(email_id) DO UPDATE SET "
        "processed_at = excluded.processed_at, extractor_version = excluded.extractor_version, attempts = 0, "
        "next_retry_at = NULL, last_error = NULL",
        id, now, extractor_version));
  }
  return tx.commit();
}

StoreResult<void> record_graph_b_failure(const ValidatedStore& store, std::int64_t email_id,
                                         const GraphBFailureClass& failure, std::string_view error_text) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  std::int64_t prior = 0;
  {
    auto st = PARVIX_TRY(
        conn->prepare("SELECT attempts, next_retry_at FROM graph_b_processed WHERE email_id = ?", email_id));
    if (PARVIX_TRY(st.step())) {
      auto row = st.row();
      auto next_retry = PARVIX_TRY(row.get<std::optional<std::int64_t>>(1));
      if (!next_retry) return {};  // done stays done
      prior = PARVIX_TRY(row.get<std::optional<std::int64_t>>(0)).value_or(0);
    }
  }
  auto [delay, attempts] = backoff(failure, prior);
  std::string error(error_text);
  if (error.size() > kErrorTextMaxChars) error = std::string(core::unicode::prefix_chars(error, kErrorTextMaxChars));
  PARVIX_TRY(conn->execute(
      "INSERT INTO graph_b_processed (email_id, processed_at, extractor_version, attempts, next_retry_at, last_error) "
      "VALUES (?, ?, NULL, ?, ?, ?) ON CONFLICT(email_id) DO UPDATE SET processed_at = excluded.processed_at, "
      "attempts = excluded.attempts, next_retry_at = excluded.next_retry_at, last_error = excluded.last_error",
      email_id, now, attempts, now + delay, error));
  return {};
}

StoreResult<std::int64_t> mark_emails_as_processed(const ValidatedStore& store,
                                                   std::span<const std::int64_t> email_ids) {
  if (email_ids.empty()) return 0;
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  std::int64_t changed = 0;
  for (std::size_t start = 0; start < email_ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = email_ids.subspan(start, std::min(repo_detail::kInListChunk, email_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare("UPDATE emails SET processing_status = 'processed', last_processed_at = ? "
                                       "WHERE id IN (" +
                                       repo_detail::placeholders(chunk.size()) + ")",
                                       now));
    PARVIX_TRY(repo_detail::bind_ids(st, chunk, 2));
    changed += PARVIX_TRY(st.run());
  }
  return changed;
}

StoreResult<std::int64_t> apply_resolution_for_topic(const ValidatedStore& store, std::int64_t project_id,
                                                     std::string_view canonical_topic,
                                                     std::int64_t resolving_email_id) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  auto resolved = PARVIX_TRY(conn->execute(
      "UPDATE graph_b_issues AS gbi SET status = 'resolved', resolved_by_email_id = ?, resolved_at = ? "
      "WHERE gbi.canonical_topic = ? AND COALESCE(gbi.status, 'open') = 'open' "
      "AND EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = gbi.email_id AND t.project_id = ?)",
      resolving_email_id, now, canonical_topic, project_id));
  core::json::Value refs = {{"as_of", now}, {"issue_topic", std::string(canonical_topic)}};
  core::json::Value mitigated = {{"resolved_by_email_id", resolving_email_id}};
  PARVIX_TRY(conn->execute(
      "UPDATE signal_ledger SET state = 'mitigated', as_of = ?1, evidence_refs_json = ?2, mitigated_by_json = ?3, "
      "current_next_action = NULL, miss_streak = 0, "
      "last_changed_at = CASE WHEN state = 'mitigated' THEN last_changed_at ELSE ?1 END, updated_at = ?1 "
      "WHERE project_id = ?4 AND canonical_type = ?5 AND polarity = 'risk'",
      now, refs.dump(), mitigated.dump(), project_id, "issue_" + std::string(canonical_topic)));
  return resolved;
}

std::optional<std::string> normalize_graph_b_fact_text(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      plain += text[i];
      continue;
    }
    auto close = text.find('>', i + 1);
    if (close == std::string_view::npos) break;  // an unclosed tag drops the rest
    plain += ' ';
    i = close;
  }
  replace_all(plain, "&nbsp;", " ");
  replace_all(plain, "&amp;", "&");
  replace_all(plain, "&lt;", "<");
  replace_all(plain, "&gt;", ">");
  replace_all(plain, "&quot;", "\"");
  replace_all(plain, "&#39;", "'");
  std::string collapsed;
  for (auto piece : core::unicode::split_white_space(plain)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed.append(piece);
  }
  std::string_view t = core::unicode::trim(collapsed);
  while (!t.empty() && is_fact_quote(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_fact_quote(t.back())) t.remove_suffix(1);
  t = core::unicode::trim(t);
  if (t.empty()) return std::nullopt;
  auto lower = core::unicode::ascii_lower(t);
  for (auto residue : kMarkupResidue)
    if (lower.find(residue) != std::string::npos) return std::nullopt;
  std::size_t letters = 0, digits = 0;
  for (char c : t) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
    if (c >= '0' && c <= '9') ++digits;
  }
  auto words = core::unicode::split_white_space(t).size();
  if (t.size() < 8 || letters < 4 || words < 2 || letters <= digits) return std::nullopt;
  return std::string(t);
}

StoreResult<void> refresh_email_computed_cache_batch(const ValidatedStore& store,
                                                     std::span<const std::int64_t> email_ids) {
  if (email_ids.empty()) return {};
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  for (std::size_t start = 0; start < email_ids.size(); start += kSuggestedActionGroup) {
    auto group = email_ids.subspan(start, std::min(kSuggestedActionGroup, email_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare(suggested_action_sql(group.size())));
    PARVIX_TRY(repo_detail::bind_ids(st, group));
    PARVIX_TRY(detail::check_bind(st.handle(), sqlite3_bind_int64(st.handle(), static_cast<int>(group.size()) + 1, now)));
    PARVIX_TRY(st.run());
  }
  return tx.commit();
}

StoreResult<void> increment_pipeline_run_processed_emails(const ValidatedStore& store, std::string_view run_id) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("UPDATE pipeline_runs SET processed_emails = processed_emails + 1 WHERE run_id = ?", run_id));
  return {};
}

StoreResult<std::int64_t> reset_document_processed_at(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute("UPDATE documents SET processed_at = NULL WHERE doc_id = ?", doc_id);
}

StoreResult<std::int64_t> delete_evidence_claims_for_doc(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute("DELETE FROM evidence_claims WHERE doc_id = ?", doc_id);
}

}  // namespace parvix::store
