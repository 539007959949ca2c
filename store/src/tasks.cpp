// Task ids, task dismissal, deletion and calendaring, and the task noise and
// action-matching heuristics.
#include "parvix/store/tasks.hpp"

#include <array>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "query_support.hpp"

namespace parvix::store {

namespace types::analytics {

namespace {

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  for (auto n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

constexpr std::array<std::string_view, 11> kIssueNoise = {
    "unsubscribe",   "opt out",     "manage preferences", "list-unsubscribe", "newsletter", "undeliverable",
    "delivery status notification", "mail delivery failed", "returned mail", "mailer-daemon", "postmaster"};

constexpr std::array<std::string_view, 16> kActionNoise = {
    "cancelled",     "canceled",       "declined",     "no longer needed",    "rescheduled",     "for your information",
    "out of office", "auto-reply",     "automatic reply", "invitation:",      "accepted:",       "tentatively accepted",
    "meeting canceled", "meeting cancelled", "event canceled", "event cancelled"};

constexpr std::array<std::string_view, 12> kAutomatedLocalParts = {
    "noreply", "donotreply", "mailerdaemon", "postmaster", "unsub",        "unsubscribe",
    "nsub",    "bounce",     "newsletter",   "alerts",     "notification", "digest"};

// Sending domains of newsletter, campaign and transactional-mail services and
// of their campaign archives.
constexpr std::array<std::string_view, 20> kMarketingDomains = {
    "mailchimp.com",   "mailchimpapp.net", "mcsv.net",          "mcdlv.net",        "rsgsv.net",
    "list-manage.com", "campaign-archive.com", "sendgrid.net",  "mandrillapp.com",  "constantcontact.com",
    "ccsend.com",      "createsend.com",   "hubspotemail.net",  "mktomail.com",     "exacttarget.com",
    "sailthru.com",    "mailgun.org",      "sparkpostmail.com", "amazonses.com",    "klaviyomail.com"};

constexpr std::array<std::string_view, 26> kStopWords = {
    "action", "task",  "review", "project", "deadline", "meet", "decision", "made", "please",
    "kindly", "thanks", "thank", "this",   "that",     "with", "from",     "your", "our",
    "their",  "have",  "has",    "been",   "into",     "will", "would",    "should"};

constexpr std::array<std::string_view, 11> kCompletionWords = {
    "completed", "complete", "done", "finished", "resolved", "closed", "sent", "submitted", "delivered", "paid",
    "approved"};

constexpr std::array<std::string_view, 11> kNotCompleted = {
    "not complete", "not completed", "not done", "not finished", "still pending", "in progress", "working on",
    "will complete", "need to complete", "to do", "todo"};

constexpr std::array<std::string_view, 6> kLeadingFiller = {"action ",          "task ",
                                                            "deadline ",        "meet deadline ",
                                                            "review project ",  "decision made "};

constexpr std::size_t kWholePhraseMinBytes = 18;  // longer than 17 bytes

bool occurs_as_words(std::string_view phrase, std::string_view normalized_text) {
  std::string hay = " " + std::string(normalized_text) + " ";
  std::string needle = " " + std::string(phrase) + " ";
  return hay.find(needle) != std::string::npos;
}

bool keywords_match(const std::vector<std::string>& keywords, std::string_view normalized_text) {
  if (keywords.empty()) return false;
  std::size_t hits = 0;
  for (const auto& k : keywords)
    if (occurs_as_words(k, normalized_text)) ++hits;
  return keywords.size() == 1 ? hits == 1 : hits >= 2;
}

bool phrase_matches(std::string_view phrase, std::string_view normalized_text) {
  if (phrase.empty()) return false;
  if (phrase.size() >= kWholePhraseMinBytes && occurs_as_words(phrase, normalized_text)) return true;
  return keywords_match(action_text_keywords(phrase), normalized_text);
}

}  // namespace

bool has_issue_noise_marker(std::string_view text) {
  return contains_any(core::unicode::to_lower(text), kIssueNoise);
}

bool has_action_noise_marker(std::string_view text) {
  return contains_any(core::unicode::to_lower(text), kActionNoise);
}

bool is_task_marketing_domain(std::string_view domain) {
  auto d = core::unicode::ascii_lower(core::unicode::trim(domain));
  if (d.empty()) return false;
  for (auto m : kMarketingDomains) {
    if (d == m) return true;
    if (d.size() > m.size() && d.ends_with(m) && d[d.size() - m.size() - 1] == '.') return true;
  }
  return false;
}

bool should_hide_task(const TaskRow& task) {
  if (task.title.empty()) return false;
  if (has_issue_noise_marker(task.title) || has_action_noise_marker(task.title)) return true;
  if (task.friendly_description &&
      (has_issue_noise_marker(*task.friendly_description) || has_action_noise_marker(*task.friendly_description)))
    return true;
  if (!task.sender_email) return false;
  auto sender = core::unicode::to_lower(core::unicode::trim(*task.sender_email));
  std::string_view local = sender;
  if (auto at = local.find('@'); at != std::string_view::npos) local = local.substr(0, at);
  local = core::unicode::trim(local);
  if (auto plus = local.find('+'); plus != std::string_view::npos) local = local.substr(0, plus);
  std::string compact;
  for (char c : local)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) compact += c;
  if (!compact.empty() && contains_any(compact, kAutomatedLocalParts)) return true;
  std::string_view stored = *task.sender_email;
  auto at = stored.rfind('@');
  if (at == std::string_view::npos) return false;
  auto domain = core::unicode::trim(stored.substr(at + 1));
  if (domain.empty()) return false;
  return is_task_marketing_domain(domain);
}

std::string normalize_action_match_text(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}

std::vector<std::string> action_text_keywords(std::string_view text) {
  std::vector<std::string> out;
  auto normalized = normalize_action_match_text(text);
  std::string_view rest = normalized;
  while (!rest.empty()) {
    auto space = rest.find(' ');
    auto word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (word.size() < 4) continue;
    if (std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) continue;
    if (std::find(out.begin(), out.end(), word) != out.end()) continue;
    out.emplace_back(word);
  }
  return out;
}

bool action_text_matches_email(std::string_view action_text, std::string_view normalized_email_text) {
  return phrase_matches(normalize_action_match_text(action_text), normalized_email_text);
}

bool has_action_completion_signal(std::string_view normalized_text) {
  return contains_any(normalized_text, kCompletionWords);
}

bool action_marked_completed_by_text(std::string_view action_text, const std::optional<std::string>& friendly,
                                     std::string_view normalized_later_text) {
  if (!has_action_completion_signal(normalized_later_text)) return false;
  if (contains_any(normalized_later_text, kNotCompleted)) return false;
  auto phrase = normalize_action_match_text(std::string(action_text) + " " + friendly.value_or(""));
  std::string_view p = phrase;
  for (auto filler : kLeadingFiller) {
    if (p.starts_with(filler)) p.remove_prefix(filler.size());
    p = core::unicode::trim(p);
  }
  return phrase_matches(p, normalized_later_text);
}

}  // namespace types::analytics

namespace {

constexpr std::int64_t kDefaultCalendarDelaySecs = 86'400;
constexpr std::int64_t kDeadlineStartSecs = 32'400;  // 09:00 UTC
constexpr std::int64_t kEventLengthSecs = 3'600;

// The kind's table; the kinds are fixed words, so are the names.
std::string_view task_table(std::string_view kind) { return kind == "action" ? "graph_b_actions" : "graph_b_issues"; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Midnight UTC of a "%Y-%m-%d" date, in Unix seconds.
std::optional<std::int64_t> parse_ymd(std::string_view text) {
  auto first = text.find('-', text.starts_with('-') || text.starts_with('+') ? 1 : 0);
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y_text = text.substr(0, first);
  auto m_text = text.substr(first + 1, second - first - 1);
  auto d_text = text.substr(second + 1);
  bool negative = y_text.starts_with('-');
  if (y_text.starts_with('-') || y_text.starts_with('+')) y_text.remove_prefix(1);
  if (!all_digits(y_text) || y_text.size() > 6 || !all_digits(m_text) || m_text.size() > 2 || !all_digits(d_text) ||
      d_text.size() > 2)
    return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  std::from_chars(y_text.data(), y_text.data() + y_text.size(), y);
  std::from_chars(m_text.data(), m_text.data() + m_text.size(), m);
  std::from_chars(d_text.data(), d_text.data() + d_text.size(), d);
  std::chrono::year_month_day ymd{std::chrono::year(negative ? -y : y), std::chrono::month(m), std::chrono::day(d)};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd).time_since_epoch().count() * 86'400LL;
}

struct TaskForCalendar {
  std::string text;  // friendly description when present, else the action or issue text
  std::optional<std::string> deadline;
  std::optional<std::string> subject;
};

StoreResult<std::optional<TaskForCalendar>> read_task(Connection& conn, std::string_view kind, std::int64_t id) {
  std::string sql =
      kind == "action"
          ? "SELECT t.action_text AS text, t.friendly_description AS friendly, t.deadline AS deadline, "
            "e.subject AS subject FROM graph_b_actions t LEFT JOIN emails e ON e.id = t.email_id WHERE t.id = ?"
          : "SELECT t.issue_text AS text, t.friendly_description AS friendly, NULL AS deadline, "
            "e.subject AS subject FROM graph_b_issues t LEFT JOIN emails e ON e.id = t.email_id WHERE t.id = ?";
  auto st = PARVIX_TRY(conn.prepare(sql, id));
  return query_detail::first<TaskForCalendar>(st, [](const Row& row) -> StoreResult<TaskForCalendar> {
    TaskForCalendar t;
    std::optional<std::string> friendly;
    std::optional<StoreError> e;
    query_detail::read_or_empty(row, "text", t.text, e);
    repo_detail::read_named(row, "friendly", friendly, e);
    repo_detail::read_named(row, "deadline", t.deadline, e);
    repo_detail::read_named(row, "subject", t.subject, e);
    if (e) return std::unexpected(std::move(*e));
    if (friendly) t.text = std::move(*friendly);
    return t;
  });
}

}  // namespace

StoreResult<std::pair<std::string, std::int64_t>> parse_task_id(std::string_view task_id) {
  auto colon = task_id.find(':');
  if (colon == std::string_view::npos) return store_fail(StoreError::other(fmt::format("Invalid task id: {}", task_id)));
  auto kind = task_id.substr(0, colon);
  auto number = task_id.substr(colon + 1);
  std::string_view digits = number;
  bool negative = false;
  if (digits.starts_with('+') || digits.starts_with('-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t id = 0;
  std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), id);
  if (!all_digits(digits) || ec != std::errc() || end != signed_digits.data() + signed_digits.size())
    return store_fail(StoreError::other(fmt::format("Invalid task id number: {}", number)));
  if (kind != "issue" && kind != "action")
    return store_fail(StoreError::other(fmt::format("Unknown task kind: {}", kind)));
  return std::pair<std::string, std::int64_t>(std::string(kind), id);
}

StoreResult<void> dismiss_task(const ValidatedStore& store, std::string_view task_id) {
  auto [kind, id] = PARVIX_TRY(parse_task_id(task_id));
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(fmt::format("UPDATE {} SET status = 'dismissed' WHERE id = ?", task_table(kind)), id));
  return {};
}

StoreResult<void> delete_task(const ValidatedStore& store, std::string_view task_id) {
  auto [kind, id] = PARVIX_TRY(parse_task_id(task_id));
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(
      conn->execute(fmt::format("DELETE FROM {} WHERE id = ? AND status = 'dismissed'", task_table(kind)), id));
  return {};
}

StoreResult<std::int64_t> add_task_to_calendar(const ValidatedStore& store, std::string_view task_id) {
  auto [kind, id] = PARVIX_TRY(parse_task_id(task_id));
  auto now = repo_detail::unix_now(store);
  std::optional<TaskForCalendar> task;
  {
    auto conn = PARVIX_TRY(store.acquire());
    task = PARVIX_TRY(read_task(*conn, kind, id));
  }
  if (!task)
    return store_fail(StoreError::other(fmt::format("{} {} not found", kind == "action" ? "Action" : "Issue", id)));

  std::int64_t start = now + kDefaultCalendarDelaySecs;
  if (kind == "action" && task->deadline) {
    if (auto midnight = parse_ymd(*task->deadline)) start = *midnight + kDeadlineStartSecs;
  }
  std::string title = task->subject ? fmt::format("{} (from: {})", task->text, *task->subject) : task->text;
  std::string uid = fmt::format("task-{}-{}", kind, id);

  std::optional<std::int64_t> event_id;
  {
    auto conn = PARVIX_TRY(store.acquire());
    event_id = PARVIX_TRY(conn->query_optional<std::int64_t>("SELECT id FROM events WHERE calendar_uid = ?", uid));
  }
  if (!event_id) {
    EventInsert ev;
    ev.calendar_uid = uid;
    ev.normalized_title = title;
    ev.event_type = "task";
    ev.start_time = start;
    ev.end_time = start + kEventLengthSecs;
    ev.status = "scheduled";
    ev.now = now;
    event_id = PARVIX_TRY(insert_event(store, ev));
  }
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(fmt::format("UPDATE {} SET status = 'calendared' WHERE id = ?", task_table(kind)), id));
  return *event_id;
}

StoreResult<std::int64_t> insert_event(const ValidatedStore& store, const EventInsert& ev) {
  auto attendees = core::json::to_compact(ev.attendees);
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_one<std::int64_t>(
      "INSERT INTO events (calendar_uid, normalized_title, event_type, start_time, end_time, timezone, location, "
      "attendees_json, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      ev.calendar_uid, ev.normalized_title, ev.event_type, ev.start_time, ev.end_time, ev.timezone, ev.location,
      attendees, ev.status, ev.now, ev.now);
}

}  // namespace parvix::store
