// The project dashboard and the activity stream.
#include "parvix/store/project_dashboard.hpp"

#include <future>
#include <set>

#include "parvix/store/issue_topic.hpp"
#include "parvix/core/error.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::fetch_all;

using repo_detail::read_named;

void SentimentSummary::read_json(core::json::ObjectReader& r) {
  r.required("positive", positive)
      .required("negative", negative)
      .required("neutral", neutral)
      .required("mixed", mixed)
      .required("dominant", dominant);
}

void SentimentSummary::write_json(core::json::ObjectWriter& w) const {
  w.field("positive", positive)
      .field("negative", negative)
      .field("neutral", neutral)
      .field("mixed", mixed)
      .field("dominant", dominant);
}

void ProjectPerson::read_json(core::json::ObjectReader& r) {
  r.required("person_id", person_id)
      .required("name", name)
      .required("email", email)
      .optional("role", role)
      .optional("title", title)
      .optional("company_name", company_name)
      .required("is_external", is_external)
      .optional("confidence", confidence);
}

void ProjectPerson::write_json(core::json::ObjectWriter& w) const {
  w.field("person_id", person_id)
      .field("name", name)
      .field("email", email)
      .field("role", role)
      .field("title", title)
      .field("company_name", company_name)
      .field("is_external", is_external)
      .field("confidence", confidence);
}

void ProjectIssue::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("email_id", email_id)
      .required("issue_text", issue_text)
      .optional("friendly_description", friendly_description)
      .optional("severity", severity)
      .required("status", status)
      .optional("email_subject", email_subject)
      .required("created_at", created_at);
}

void ProjectIssue::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("email_id", email_id)
      .field("issue_text", issue_text)
      .field("friendly_description", friendly_description)
      .field("severity", severity)
      .field("status", status)
      .field("email_subject", email_subject)
      .field("created_at", created_at);
}

void ProjectDecision::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("email_id", email_id)
      .required("action_text", action_text)
      .optional("friendly_description", friendly_description)
      .optional("owner", owner)
      .optional("deadline", deadline)
      .required("status", status)
      .optional("email_subject", email_subject)
      .required("created_at", created_at);
}

void ProjectDecision::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("email_id", email_id)
      .field("action_text", action_text)
      .field("friendly_description", friendly_description)
      .field("owner", owner)
      .field("deadline", deadline)
      .field("status", status)
      .field("email_subject", email_subject)
      .field("created_at", created_at);
}

void ProjectPulse::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("project_id", project_id)
      .required("pulse_text", pulse_text)
      .optional("model_id", model_id)
      .required("generated_at", generated_at);
}

void ProjectPulse::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("project_id", project_id)
      .field("pulse_text", pulse_text)
      .field("model_id", model_id)
      .field("generated_at", generated_at);
}

void GraphBActionRow::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("email_id", email_id)
      .optional("email_subject", email_subject)
      .required("action_text", action_text)
      .optional("friendly_description", friendly_description)
      .optional("owner", owner)
      .optional("deadline", deadline)
      .optional("category", category)
      .optional("llm_confidence", llm_confidence)
      .required("created_at", created_at);
}

void GraphBActionRow::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("email_id", email_id)
      .field("email_subject", email_subject)
      .field("action_text", action_text)
      .field("friendly_description", friendly_description)
      .field("owner", owner)
      .field("deadline", deadline)
      .field("category", category)
      .field("llm_confidence", llm_confidence)
      .field("created_at", created_at);
}

void ProjectDashboard::read_json(core::json::ObjectReader& r) {
  r.required("sentiment_summary", sentiment_summary)
      .required("open_issues_count", open_issues_count)
      .required("pending_actions_count", pending_actions_count)
      .required("total_emails", total_emails)
      .required("key_people", key_people)
      .required("top_issues", top_issues)
      .required("top_decisions", top_decisions)
      .required("recent_activity", recent_activity)
      .optional("pulse", pulse);
}

void ProjectDashboard::write_json(core::json::ObjectWriter& w) const {
  w.field("sentiment_summary", sentiment_summary)
      .field("open_issues_count", open_issues_count)
      .field("pending_actions_count", pending_actions_count)
      .field("total_emails", total_emails)
      .field("key_people", key_people)
      .field("top_issues", top_issues)
      .field("top_decisions", top_decisions)
      .field("recent_activity", recent_activity)
      .field("pulse", pulse);
}

namespace {

constexpr std::string_view kProjectMail = "SELECT email_id FROM email_project_tags WHERE project_id = ?1";
constexpr std::int64_t kOpenIssueWindowSecs = 5'184'000;  // 60 days

template <class T>
std::unexpected<StoreError> pass(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// Runs the query and decodes every row with `decode`.
StoreResult<std::uint32_t> count_of(const ValidatedStore& store, const std::string& sql, std::int64_t project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto n = conn->query_one<std::int64_t>(sql, project_id);
  if (!n) return pass(n);
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, *n));
}

StoreResult<GraphBActionRow> action_row(const Row& row) {
  GraphBActionRow a;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", a.id, e) && read_named(row, "email_id", a.email_id, e) &&
         read_named(row, "email_subject", a.email_subject, e) && read_named(row, "action_text", a.action_text, e) &&
         read_named(row, "friendly_description", a.friendly_description, e) && read_named(row, "owner", a.owner, e) &&
         read_named(row, "deadline", a.deadline, e) && read_named(row, "category", a.category, e) &&
         read_named(row, "llm_confidence", a.llm_confidence, e) && read_named(row, "created_at", a.created_at, e));
  if (e) return std::unexpected(std::move(*e));
  return a;
}

StoreResult<ProjectPerson> person_row(const Row& row) {
  ProjectPerson p;
  std::optional<std::int64_t> external;
  std::optional<std::string> name, email;
  std::optional<StoreError> e;
  (void)(read_named(row, "person_id", p.person_id, e) && read_named(row, "name", name, e) &&
         read_named(row, "email", email, e) && read_named(row, "role", p.role, e) &&
         read_named(row, "title", p.title, e) && read_named(row, "company_name", p.company_name, e) &&
         read_named(row, "is_external", external, e) && read_named(row, "confidence", p.confidence, e));
  if (e) return std::unexpected(std::move(*e));
  p.name = name.value_or("");
  p.email = email.value_or("");
  p.is_external = external != 0;  // only a stored 0 is internal
  return p;
}

StoreResult<ProjectIssue> issue_row(const Row& row) {
  ProjectIssue i;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", i.id, e) && read_named(row, "email_id", i.email_id, e) &&
         read_named(row, "issue_text", i.issue_text, e) &&
         read_named(row, "friendly_description", i.friendly_description, e) &&
         read_named(row, "severity", i.severity, e) && read_named(row, "status", i.status, e) &&
         read_named(row, "email_subject", i.email_subject, e) && read_named(row, "created_at", i.created_at, e));
  if (e) return std::unexpected(std::move(*e));
  return i;
}

StoreResult<ProjectDecision> decision_row(const Row& row) {
  ProjectDecision d;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", d.id, e) && read_named(row, "email_id", d.email_id, e) &&
         read_named(row, "action_text", d.action_text, e) &&
         read_named(row, "friendly_description", d.friendly_description, e) && read_named(row, "owner", d.owner, e) &&
         read_named(row, "deadline", d.deadline, e) && read_named(row, "status", d.status, e) &&
         read_named(row, "email_subject", d.email_subject, e) && read_named(row, "created_at", d.created_at, e));
  if (e) return std::unexpected(std::move(*e));
  return d;
}

StoreResult<ProjectPulse> pulse_row(const Row& row) {
  ProjectPulse p;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", p.id, e) && read_named(row, "project_id", p.project_id, e) &&
         read_named(row, "pulse_text", p.pulse_text, e) && read_named(row, "model_id", p.model_id, e) &&
         read_named(row, "generated_at", p.generated_at, e));
  if (e) return std::unexpected(std::move(*e));
  return p;
}

StoreResult<std::uint32_t> count_project_emails(const ValidatedStore& store, std::int64_t project_id) {
  return count_of(store, "SELECT COUNT(DISTINCT email_id) FROM email_project_tags WHERE project_id = ?1", project_id);
}

}  // namespace

StoreResult<SentimentSummary> get_project_sentiment_summary(const ValidatedStore& store, std::int64_t project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = conn->prepare(
      "SELECT lower(COALESCE(s.sentiment, 'unknown')) AS sentiment, COUNT(*) AS n FROM email_signals s "
      "WHERE s.email_id IN (" + std::string(kProjectMail) + ") GROUP BY 1",
      project_id);
  if (!st) return pass(st);
  SentimentSummary out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto label = row.get<std::string>("sentiment");
    if (!label) return pass(label);
    auto n = row.get<std::int64_t>("n");
    if (!n) return pass(n);
    auto count = static_cast<std::uint32_t>(*n);
    if (*label == "positive") out.positive += count;
    else if (*label == "negative" || *label == "hostile" || *label == "concerned") out.negative += count;
    else if (*label == "neutral" || *label == "unknown") out.neutral += count;
    else out.mixed += count;
    return {};
  });
  if (!r) return pass(r);
  // Ties go to the earlier label: each later one must beat the best strictly.
  std::uint32_t best = 0;
  out.dominant = "No data";
  for (auto [label, n] : {std::pair{"Positive", out.positive}, std::pair{"Negative", out.negative},
                          std::pair{"Neutral", out.neutral}, std::pair{"Mixed", out.mixed}}) {
    if (n > best) {
      best = n;
      out.dominant = label;
    }
  }
  return out;
}

StoreResult<std::vector<ProjectPerson>> get_project_people(const ValidatedStore& store, std::int64_t project_id,
                                                           std::uint32_t limit) {
  return fetch_all<ProjectPerson>(
      store,
      "SELECT person_id, name, email, role, title, company_name, is_external, confidence FROM ("
      " SELECT p.id AS person_id, COALESCE(NULLIF(trim(p.display_name), ''), p.name) AS name,"
      "  COALESCE(NULLIF(trim(p.primary_email), ''), p.email) AS email, pm.role AS role, p.title AS title,"
      "  c.name AS company_name, p.is_external AS is_external, pm.confidence AS confidence"
      " FROM project_members pm JOIN people p ON p.id = pm.person_id LEFT JOIN companies c ON c.id = p.company_id"
      " WHERE pm.project_id = ?1"
      " UNION"
      " SELECT -t.id, t.name, t.email, t.role_type, NULL, c.name,"
      "  CASE WHEN lower(trim(t.role_type, '\"')) = 'internal' THEN 0 ELSE 1 END, NULL"
      " FROM project_team_members t LEFT JOIN projects pr ON pr.id = t.project_id"
      " LEFT JOIN companies c ON c.id = pr.company_id WHERE t.project_id = ?1"
      ") ORDER BY confidence IS NULL, confidence DESC LIMIT ?2",
      person_row, project_id, static_cast<std::int64_t>(limit));
}

StoreResult<std::vector<ProjectIssue>> get_project_issue_summary(const ValidatedStore& store,
                                                                 std::int64_t project_id, std::uint32_t limit) {
  return fetch_all<ProjectIssue>(
      store,
      "WITH candidates AS ("
      " SELECT i.id, i.email_id, i.issue_text, i.friendly_description, i.severity,"
      "  COALESCE(i.status, 'open') AS status, e.subject AS email_subject, i.created_at,"
      "  CASE lower(COALESCE(i.severity, 'low')) WHEN 'critical' THEN 0 WHEN 'high' THEN 1 WHEN 'medium' THEN 2"
      "   WHEN 'low' THEN 3 ELSE 4 END AS severity_rank,"
      "  CASE WHEN i.canonical_topic IS NULL OR i.canonical_topic = '' THEN 'id:' || i.id"
      "   ELSE i.canonical_topic END AS topic_key"
      " FROM graph_b_issues i LEFT JOIN emails e ON e.id = i.email_id"
      " LEFT JOIN signal_ledger sl ON sl.project_id = ?1 AND sl.canonical_type = 'issue_' || i.canonical_topic"
      " WHERE i.email_id IN (" + std::string(kProjectMail) + ") AND COALESCE(i.status, 'open') = 'open'"
      "  AND (sl.state IS NULL OR sl.state NOT IN ('mitigated', 'stale'))"
      "), ranked AS ("
      " SELECT *, ROW_NUMBER() OVER (PARTITION BY topic_key ORDER BY severity_rank, created_at DESC) AS rn"
      " FROM candidates"
      ") SELECT id, email_id, issue_text, friendly_description, severity, status, email_subject, created_at"
      " FROM ranked WHERE rn = 1 ORDER BY severity_rank, created_at DESC LIMIT ?2",
      issue_row, project_id, static_cast<std::int64_t>(limit));
}

StoreResult<std::vector<ProjectDecision>> get_project_decision_summary(const ValidatedStore& store,
                                                                       std::int64_t project_id, std::uint32_t limit) {
  return fetch_all<ProjectDecision>(
      store,
      "SELECT a.id, a.email_id, a.action_text, a.friendly_description, a.owner, a.deadline,"
      " COALESCE(a.status, 'pending') AS status, e.subject AS email_subject, a.created_at"
      " FROM graph_b_actions a LEFT JOIN emails e ON e.id = a.email_id"
      " WHERE a.email_id IN (" + std::string(kProjectMail) + ") AND lower(a.category) = 'decision'"
      " ORDER BY CASE WHEN lower(COALESCE(a.status, 'pending')) = 'pending' THEN 0 ELSE 1 END, a.created_at DESC"
      " LIMIT ?2",
      decision_row, project_id, static_cast<std::int64_t>(limit));
}

StoreResult<std::uint32_t> count_project_pending_actions(const ValidatedStore& store, std::int64_t project_id) {
  return count_of(store,
                  "SELECT COUNT(*) FROM graph_b_actions WHERE email_id IN (" + std::string(kProjectMail) +
                      ") AND lower(COALESCE(status, 'pending')) = 'pending'",
                  project_id);
}

StoreResult<std::uint32_t> count_project_open_issues(const ValidatedStore& store, std::int64_t project_id) {
  const auto since = repo_detail::unix_now(store) - kOpenIssueWindowSecs;
  auto conn = PARVIX_TRY(store.acquire());
  auto st = conn->prepare(
      "SELECT DISTINCT i.canonical_topic AS topic, lower(trim(i.issue_text)) AS text FROM graph_b_issues i"
      " JOIN emails e ON e.id = i.email_id LEFT JOIN email_features f ON f.email_id = i.email_id"
      " WHERE i.email_id IN (" + std::string(kProjectMail) + ") AND COALESCE(i.status, 'open') = 'open'"
      "  AND COALESCE(f.is_auto, 0) = 0"
      "  AND COALESCE(e.effective_ts, e.received_at, e.sent_at, e.created_at) >= ?2",
      project_id, since);
  if (!st) return pass(st);
  std::set<std::string> topics;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto topic = row.get<std::optional<std::string>>("topic");
    if (!topic) return pass(topic);
    auto text = row.get<std::string>("text");
    if (!text) return pass(text);
    if (*topic) topics.insert(**topic);
    else if (auto derived = canonicalize_issue_text(*text)) topics.insert(*derived);
    return {};
  });
  if (!r) return pass(r);
  return static_cast<std::uint32_t>(topics.size());
}

StoreResult<std::optional<ProjectPulse>> get_project_pulse(const ValidatedStore& store, std::int64_t project_id) {
  auto rows = fetch_all<ProjectPulse>(
      store, "SELECT id, project_id, pulse_text, model_id, generated_at FROM project_pulses WHERE project_id = ?1",
      pulse_row, project_id);
  if (!rows) return pass(rows);
  if (rows->empty()) return std::optional<ProjectPulse>();
  return std::optional<ProjectPulse>(std::move(rows->front()));
}

StoreResult<std::vector<GraphBActionRow>> list_activity_stream(const ValidatedStore& store,
                                                               std::optional<std::int64_t> project_id) {
  return fetch_all<GraphBActionRow>(
      store,
      "SELECT a.id * 2 AS id, a.email_id, e.subject AS email_subject, a.action_text, a.friendly_description,"
      " a.owner, a.deadline, a.category, a.llm_confidence, a.created_at AS created_at"
      " FROM graph_b_actions a JOIN emails e ON e.id = a.email_id"
      " WHERE a.status = 'pending' AND (?1 IS NULL OR a.email_id IN (" + std::string(kProjectMail) + "))"
      " UNION ALL "
      "SELECT i.id * 2 + 1, i.email_id, e.subject, i.issue_text, i.friendly_description, NULL, NULL, 'issue',"
      " i.llm_confidence, i.created_at"
      " FROM graph_b_issues i JOIN emails e ON e.id = i.email_id"
      " WHERE (?1 IS NULL OR i.email_id IN (" + std::string(kProjectMail) + "))"
      " ORDER BY created_at DESC",
      action_row, project_id);
}

StoreResult<ProjectDashboard> get_project_dashboard(const ValidatedStore& store, std::int64_t project_id) {
  // The nine reads run at once, each on its own pooled connection.
  auto run = [](auto fn) { return std::async(std::launch::async, std::move(fn)); };
  auto activity = run([&] { return list_activity_stream(store, project_id); });
  auto sentiment = run([&] { return get_project_sentiment_summary(store, project_id); });
  auto open_issues = run([&] { return count_project_open_issues(store, project_id); });
  auto pending = run([&] { return count_project_pending_actions(store, project_id); });
  auto emails = run([&] { return count_project_emails(store, project_id); });
  auto people = run([&] { return get_project_people(store, project_id, 10); });
  auto issues = run([&] { return get_project_issue_summary(store, project_id, 5); });
  auto decisions = run([&] { return get_project_decision_summary(store, project_id, 5); });
  auto pulse = run([&] { return get_project_pulse(store, project_id); });

  auto activity_r = activity.get();
  auto sentiment_r = sentiment.get();
  auto open_r = open_issues.get();
  auto pending_r = pending.get();
  auto emails_r = emails.get();
  auto people_r = people.get();
  auto issues_r = issues.get();
  auto decisions_r = decisions.get();
  auto pulse_r = pulse.get();

  if (!activity_r) return pass(activity_r);
  if (!sentiment_r) return pass(sentiment_r);
  if (!open_r) return pass(open_r);
  if (!pending_r) return pass(pending_r);
  if (!emails_r) return pass(emails_r);
  if (!people_r) return pass(people_r);
  if (!issues_r) return pass(issues_r);
  if (!decisions_r) return pass(decisions_r);
  if (!pulse_r) return pass(pulse_r);

  ProjectDashboard out;
  if (activity_r->size() > 10) activity_r->resize(10);
  out.recent_activity = std::move(*activity_r);
  out.sentiment_summary = std::move(*sentiment_r);
  out.open_issues_count = *open_r;
  out.pending_actions_count = *pending_r;
  out.total_emails = *emails_r;
  out.key_people = std::move(*people_r);
  out.top_issues = std::move(*issues_r);
  out.top_decisions = std::move(*decisions_r);
  out.pulse = std::move(*pulse_r);
  return out;
}

}  // namespace parvix::store
