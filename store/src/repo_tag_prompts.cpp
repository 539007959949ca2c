// Tag prompts: daily counts, prompt state, project choices, learned patterns
// and the mail a confirmed tag spreads to.
#include "parvix/store/repo_tag_prompts.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "parvix/core/projects.hpp"
#include "repo_support.hpp"

namespace parvix::store {

void ProjectChoice::read_json(core::json::ObjectReader& r) {
  r.required("project_id", project_id)
      .required("display_name", display_name)
      .required("project_code", project_code)
      .required("confidence_score", confidence_score)
      .required("source", source);
}

void ProjectChoice::write_json(core::json::ObjectWriter& w) const {
  w.field("project_id", project_id)
      .field("display_name", display_name)
      .field("project_code", project_code)
      .field("confidence_score", confidence_score)
      .field("source", source);
}

void TagPromptRequest::read_json(core::json::ObjectReader& r) {
  r.required("email_id", email_id)
      .optional("thread_id", thread_id)
      .optional("sender", sender)
      .required("subject", subject)
      .required("snippet", snippet)
      .required("choices", choices)
      .required("reason", reason)
      .required("created_at", created_at);
}

void TagPromptRequest::write_json(core::json::ObjectWriter& w) const {
  w.field("email_id", email_id)
      .field("thread_id", thread_id)
      .field("sender", sender)
      .field("subject", subject)
      .field("snippet", snippet)
      .field("choices", choices)
      .field("reason", reason)
      .field("created_at", created_at);
}

namespace {

// "?,?" for the excluded ids, or an empty subquery when there are none.
std::string exclusion_list(std::size_t n) { return n == 0 ? "SELECT 0 WHERE 0" : repo_detail::placeholders(n); }

// A LIKE pattern matching texts that start with `prefix` (escape character "\").
std::string starts_with_pattern(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

StoreResult<std::vector<std::int64_t>> collect_ids(Statement& st) {
  std::vector<std::int64_t> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(row.get<std::int64_t>(0)));
    return {};
  }));
  return out;
}

}  // namespace

StoreResult<std::int64_t> prompts_shown_on(const ValidatedStore& store, std::string_view date_key) {
  auto conn = PARVIX_TRY(store.acquire());
  auto shown = PARVIX_TRY(
      conn->query_optional<std::int64_t>("SELECT prompts_shown FROM tag_prompt_daily_counts WHERE date_key = ?", date_key));
  return shown.value_or(0);
}

StoreResult<bool> email_has_project_tag(const ValidatedStore& store, std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto hit = PARVIX_TRY(
      conn->query_optional<std::int64_t>("SELECT 1 FROM email_project_tags WHERE email_id = ? LIMIT 1", email_id));
  return hit.has_value();
}

StoreResult<bool> email_prompt_dismissed_after(const ValidatedStore& store, std::int64_t email_id,
                                               std::int64_t after) {
  auto conn = PARVIX_TRY(store.acquire());
  auto hit = PARVIX_TRY(conn->query_optional<std::int64_t>(
      "SELECT 1 FROM email_prompt_state WHERE email_id = ? AND status = 'dismissed' AND dismissed_at > ? LIMIT 1",
      email_id, after));
  return hit.has_value();
}

StoreResult<void> record_prompt_shown(const ValidatedStore& store, std::int64_t email_id, std::string_view date_key) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO tag_prompt_daily_counts (date_key, prompts_shown, created_at, updated_at) VALUES (?, 1, ?, ?) "
      "ON CONFLICT(date_key) DO UPDATE SET prompts_shown = prompts_shown + 1, updated_at = ?",
      date_key, now, now, now));
  PARVIX_TRY(conn->execute(
      "INSERT INTO email_prompt_state (email_id, status, created_at, updated_at) VALUES (?, 'shown', ?, ?) "
      "ON CONFLICT(email_id) DO UPDATE SET status = 'shown', updated_at = ?",
      email_id, now, now, now));
  return {};
}

bool is_prompt_provenance(std::string_view provenance) {
  static constexpr std::array<std::string_view, 4> kAdmitted{"user_confirmed_tray", "user_confirmed_fuzzy",
                                                             "user_manual", "thread_inheritance"};
  return std::find(kAdmitted.begin(), kAdmitted.end(), provenance) != kAdmitted.end();
}

StoreResult<void> record_prompt_selected(const ValidatedStore& store, std::int64_t email_id, std::int64_t project_id,
                                         std::string_view provenance) {
  if (!is_prompt_provenance(provenance))
    return store_fail(StoreError::other("Unknown tag prompt provenance: " + std::string(provenance)));
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO email_prompt_state (email_id, status, selected_project_id, provenance, created_at, updated_at) "
      "VALUES (?, 'selected', ?, ?, ?, ?) ON CONFLICT(email_id) DO UPDATE SET status = 'selected', "
      "selected_project_id = ?, provenance = ?, updated_at = ?",
      email_id, project_id, provenance, now, now, project_id, provenance, now));
  return {};
}

StoreResult<void> record_prompt_dismissed(const ValidatedStore& store, std::int64_t email_id) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO email_prompt_state (email_id, status, dismissed_at, created_at, updated_at) "
      "VALUES (?, 'dismissed', ?, ?, ?) ON CONFLICT(email_id) DO UPDATE SET status = 'dismissed', "
      "dismissed_at = ?, updated_at = ?",
      email_id, now, now, now, now, now));
  return {};
}

StoreResult<std::optional<ProjectChoice>> sender_pattern_choice(const ValidatedStore& store,
                                                                std::string_view sender_domain,
                                                                std::span<const std::int64_t> excluded) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT ltp.project_id, p.name, p.code, ltp.confidence FROM learned_tagging_patterns ltp"
      " JOIN projects p ON p.id = ltp.project_id"
      " WHERE ltp.pattern_type = 'sender_domain' AND ltp.pattern_value = ? AND ltp.project_id NOT IN (" +
          exclusion_list(excluded.size()) + ") ORDER BY ltp.confidence DESC LIMIT 1",
      sender_domain));
  PARVIX_TRY(repo_detail::bind_ids(st, excluded, 2));
  if (!PARVIX_TRY(st.step())) return std::optional<ProjectChoice>();
  auto row = st.row();
  ProjectChoice c;
  c.project_id = PARVIX_TRY(row.get<std::int64_t>(0));
  c.display_name = PARVIX_TRY(row.get<std::string>(1));
  c.project_code = PARVIX_TRY(row.get<std::optional<std::string>>(2)).value_or("");
  c.confidence_score = PARVIX_TRY(row.get<double>(3));
  c.source = "user_history";
  return std::optional<ProjectChoice>(std::move(c));
}

StoreResult<std::vector<ProjectChoice>> backfill_project_choices(const ValidatedStore& store,
                                                                 std::span<const std::int64_t> excluded,
                                                                 std::size_t limit) {
  std::vector<ProjectChoice> out;
  if (limit == 0) return out;
  auto conn = PARVIX_TRY(store.acquire());
  // The status is read here rather than compared in SQL, so that it is judged
  // exactly as the project record reads it.
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT p.id, p.name, p.code, CAST(p.status AS TEXT) FROM projects p WHERE p.id NOT IN (" +
      exclusion_list(excluded.size()) + ") ORDER BY p.updated_at DESC, p.id DESC"));
  PARVIX_TRY(repo_detail::bind_ids(st, excluded, 1));
  while (out.size() < limit && PARVIX_TRY(st.step())) {
    auto row = st.row();
    auto status = PARVIX_TRY(row.get<std::optional<std::string>>(3));
    if (core::project_status_from_column(status.value_or("")) != core::ProjectStatus::Active) continue;
    ProjectChoice c;
    c.project_id = PARVIX_TRY(row.get<std::int64_t>(0));
    c.display_name = PARVIX_TRY(row.get<std::string>(1));
    c.project_code = PARVIX_TRY(row.get<std::optional<std::string>>(2)).value_or("");
    c.confidence_score = 0.0;
    c.source = "backfill";
    out.push_back(std::move(c));
  }
  return out;
}

StoreResult<LearnedPatternUpsert> upsert_learned_pattern(const ValidatedStore& store, std::string_view pattern_type,
                                                         std::string_view pattern_value, std::int64_t project_id,
                                                         std::int64_t at) {
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT id, confidence, confirmation_count FROM learned_tagging_patterns"
      " WHERE pattern_type = ? AND pattern_value = ? AND project_id = ?",
      pattern_type, pattern_value, project_id));
  LearnedPatternUpsert out;
  if (PARVIX_TRY(st.step())) {
    auto row = st.row();
    auto id = PARVIX_TRY(row.get<std::int64_t>(0));
    auto confidence = PARVIX_TRY(row.get<double>(1));
    auto count = PARVIX_TRY(row.get<int>(2));
    st.reset();
    out.confidence = std::min(confidence + 0.15, 0.99);
    out.confirmation_count = count + 1;
    PARVIX_TRY(conn->execute(
        "UPDATE learned_tagging_patterns SET confidence = ?, confirmation_count = ?, updated_at = ? WHERE id = ?",
        out.confidence, out.confirmation_count, at, id));
  } else {
    st.reset();
    out.created = true;
    out.confidence = 0.5;
    out.confirmation_count = 1;
    PARVIX_TRY(conn->execute(
        "INSERT INTO learned_tagging_patterns (pattern_type, pattern_value, project_id, confidence, "
        "confirmation_count, created_at, updated_at) VALUES (?, ?, ?, 0.5, 1, ?, ?)",
        pattern_type, pattern_value, project_id, at, at));
  }
  PARVIX_TRY(tx.commit());
  return out;
}

StoreResult<std::vector<std::int64_t>> untagged_thread_mail_ids(const ValidatedStore& store,
                                                                std::string_view thread_id, std::int64_t except_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT e.id FROM emails e LEFT JOIN email_project_tags t ON t.email_id = e.id"
      " WHERE e.thread_id = ? AND e.id <> ? AND t.id IS NULL ORDER BY e.id",
      thread_id, except_id));
  return collect_ids(st);
}

StoreResult<std::vector<std::int64_t>> similar_untagged_mail_ids(const ValidatedStore& store,
                                                                 std::string_view sender_domain,
                                                                 std::string_view subject_prefix,
                                                                 std::int64_t except_id, std::int64_t received_after,
                                                                 std::int64_t limit) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT e.id FROM emails e"
      " WHERE LOWER(SUBSTR(e.from_email, INSTR(e.from_email, '@') + 1)) = LOWER(?)"
      " AND e.subject LIKE ? ESCAPE '\\' AND e.id <> ? AND e.received_at > ?"
      " AND NOT EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = e.id)"
      " ORDER BY e.received_at DESC, e.id DESC LIMIT ?",
      sender_domain, starts_with_pattern(subject_prefix), except_id, received_after, limit));
  return collect_ids(st);
}

}  // namespace parvix::store
