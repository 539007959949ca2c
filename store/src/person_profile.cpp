// The person CRM profile, the user's primary address and the team-member copy
// into people.
#include "parvix/store/person_profile.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "parvix/core/entity_ids.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_people.hpp"
#include "person_touches.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::fetch_all;

using repo_detail::read_named;

void PersonCrmSummary::read_json(core::json::ObjectReader& r) {
  r.required("total_touchpoints", total_touchpoints)
      .required("inbound_touchpoints", inbound_touchpoints)
      .required("outbound_touchpoints", outbound_touchpoints)
      .optional("last_touch_at", last_touch_at);
}

void PersonCrmSummary::write_json(core::json::ObjectWriter& w) const {
  w.field("total_touchpoints", total_touchpoints)
      .field("inbound_touchpoints", inbound_touchpoints)
      .field("outbound_touchpoints", outbound_touchpoints)
      .field("last_touch_at", last_touch_at);
}

void PersonTouchpoint::read_json(core::json::ObjectReader& r) {
  r.required("email_id", email_id)
      .optional("subject", subject)
      .required("direction", direction)
      .required("occurred_at", occurred_at)
      .optional("body_preview", body_preview)
      .optional("sentiment", sentiment);
}

void PersonTouchpoint::write_json(core::json::ObjectWriter& w) const {
  w.field("email_id", email_id)
      .field("subject", subject)
      .field("direction", direction)
      .field("occurred_at", occurred_at)
      .field("body_preview", body_preview)
      .field("sentiment", sentiment);
}

void PersonAssociatedProject::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .required("code", code)
      .optional("company_name", company_name)
      .required("association_source", association_source);
}

void PersonAssociatedProject::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("code", code)
      .field("company_name", company_name)
      .field("association_source", association_source);
}

void RelationshipAlert::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("person_id", person_id)
      .required("alert_type", alert_type)
      .required("message", message)
      .required("severity", severity)
      .required("created_at", created_at)
      .optional("dismissed_at", dismissed_at);
}

void RelationshipAlert::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("person_id", person_id)
      .field("alert_type", alert_type)
      .field("message", message)
      .field("severity", severity)
      .field("created_at", created_at)
      .field("dismissed_at", dismissed_at);
}

void PersonAvailability::read_json(core::json::ObjectReader& r) {
  r.required("status", status)
      .required("busy_minutes_today", busy_minutes_today)
      .required("event_count_today", event_count_today)
      .optional("next_free_slot_ts", next_free_slot_ts)
      .required("occupancy_pct", occupancy_pct);
}

void PersonAvailability::write_json(core::json::ObjectWriter& w) const {
  w.field("status", status)
      .field("busy_minutes_today", busy_minutes_today)
      .field("event_count_today", event_count_today)
      .field("next_free_slot_ts", next_free_slot_ts)
      .field("occupancy_pct", occupancy_pct);
}

void PersonAvailabilityHourlyBin::read_json(core::json::ObjectReader& r) {
  r.required("start_ts", start_ts)
      .required("busy_minutes", busy_minutes)
      .required("occupancy_pct", occupancy_pct)
      .required("status", status);
}

void PersonAvailabilityHourlyBin::write_json(core::json::ObjectWriter& w) const {
  w.field("start_ts", start_ts)
      .field("busy_minutes", busy_minutes)
      .field("occupancy_pct", occupancy_pct)
      .field("status", status);
}

void PersonAvailabilityDay::read_json(core::json::ObjectReader& r) {
  r.required("date", date)
      .required("occupancy_pct", occupancy_pct)
      .required("busy_minutes", busy_minutes)
      .required("status", status)
      .required("hourly_bins", hourly_bins)
      .optional("next_free_slot_ts", next_free_slot_ts);
}

void PersonAvailabilityDay::write_json(core::json::ObjectWriter& w) const {
  w.field("date", date)
      .field("occupancy_pct", occupancy_pct)
      .field("busy_minutes", busy_minutes)
      .field("status", status)
      .field("hourly_bins", hourly_bins)
      .field("next_free_slot_ts", next_free_slot_ts);
}

void PersonAvailability14d::read_json(core::json::ObjectReader& r) {
  r.required("days", days);
}

void PersonAvailability14d::write_json(core::json::ObjectWriter& w) const {
  w.field("days", days);
}

void PersonWorkloadItem::read_json(core::json::ObjectReader& r) {
  r.required("assignment_id", assignment_id)
      .required("email_id", email_id)
      .optional("email_subject", email_subject)
      .optional("project_id", project_id)
      .required("status", status)
      .optional("availability_status", availability_status)
      .optional("eta_ts", eta_ts)
      .optional("deadline_ts", deadline_ts)
      .required("created_at", created_at);
}

void PersonWorkloadItem::write_json(core::json::ObjectWriter& w) const {
  w.field("assignment_id", assignment_id)
      .field("email_id", email_id)
      .field("email_subject", email_subject)
      .field("project_id", project_id)
      .field("status", status)
      .field("availability_status", availability_status)
      .field("eta_ts", eta_ts)
      .field("deadline_ts", deadline_ts)
      .field("created_at", created_at);
}

void PersonCrmProfile::read_json(core::json::ObjectReader& r) {
  r.required("person", person)
      .required("summary", summary)
      .required("touchpoints", touchpoints)
      .required("associated_projects", associated_projects)
      .required("alerts", alerts)
      .optional("availability", availability)
      .optional("availability_14d", availability_14d)
      .required("assigned_workload", assigned_workload);
}

void PersonCrmProfile::write_json(core::json::ObjectWriter& w) const {
  w.field("person", person)
      .field("summary", summary)
      .field("touchpoints", touchpoints)
      .field("associated_projects", associated_projects)
      .field("alerts", alerts)
      .field("availability", availability)
      .field("availability_14d", availability_14d)
      .field("assigned_workload", assigned_workload);
}

namespace {

constexpr std::int64_t kEightHours = 28'800;
constexpr std::int64_t kDay = 86'400;
constexpr int kDays = 14;

template <class T>
std::unexpected<StoreError> pass(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// Mail touching the address as sender or recipient; ?1 is the address.
constexpr std::string_view kPersonMailMatch =
    "?1 <> '' AND (lower(COALESCE(e.from_email, '')) = lower(?1) OR lower(COALESCE(r.email, '')) = lower(?1))";
// The same for any address of the company's people; ?1 is the company id.
constexpr std::string_view kCompanyMailMatch =
    "(e.from_email IN (SELECT email FROM people WHERE company_id = ?1) OR "
    "r.email IN (SELECT email FROM people WHERE company_id = ?1))";

}  // namespace

// Shared with the company details.
StoreResult<PersonCrmSummary> touch_summary(const ValidatedStore& store, std::string_view match,
                                            const SqlValue& key) {
  auto conn = store.acquire();
  if (!conn) return pass(conn);
  auto st = (*conn)->prepare(
      "SELECT COUNT(*) AS total, COALESCE(SUM(direction = 'incoming'), 0) AS inbound,"
      " COALESCE(SUM(direction = 'outgoing'), 0) AS outbound, MAX(occurred) AS last_touch FROM ("
      " SELECT DISTINCT e.id, e.direction, COALESCE(e.received_at, e.sent_at, e.created_at) AS occurred"
      " FROM emails e LEFT JOIN email_recipients r ON r.email_id = e.id WHERE " +
          std::string(match) + ")",
      key);
  if (!st) return pass(st);
  auto more = st->step();
  if (!more) return pass(more);
  PersonCrmSummary s;
  if (!*more) return s;
  auto row = st->row();
  std::optional<StoreError> e;
  (void)(read_named(row, "total", s.total_touchpoints, e) && read_named(row, "inbound", s.inbound_touchpoints, e) &&
         read_named(row, "outbound", s.outbound_touchpoints, e) && read_named(row, "last_touch", s.last_touch_at, e));
  if (e) return std::unexpected(std::move(*e));
  return s;
}

StoreResult<std::vector<PersonTouchpoint>> touchpoints(const ValidatedStore& store, std::string_view match,
                                                       const SqlValue& key, std::int64_t limit) {
  return fetch_all<PersonTouchpoint>(
      store,
      "SELECT DISTINCT e.id AS email_id, e.subject AS subject, e.direction AS direction,"
      " COALESCE(e.received_at, e.sent_at, e.created_at) AS occurred_at, e.body_preview AS body_preview,"
      " s.sentiment AS sentiment"
      " FROM emails e LEFT JOIN email_recipients r ON r.email_id = e.id"
      " LEFT JOIN email_signals s ON s.email_id = e.id WHERE " +
          std::string(match) + " ORDER BY occurred_at DESC LIMIT ?2",
      [](const Row& row) -> StoreResult<PersonTouchpoint> {
        PersonTouchpoint t;
        std::optional<StoreError> e;
        (void)(read_named(row, "email_id", t.email_id, e) && read_named(row, "subject", t.subject, e) &&
               read_named(row, "direction", t.direction, e) && read_named(row, "occurred_at", t.occurred_at, e) &&
               read_named(row, "body_preview", t.body_preview, e) && read_named(row, "sentiment", t.sentiment, e));
        if (e) return std::unexpected(std::move(*e));
        return t;
      },
      key, limit);
}

std::string_view company_mail_match() { return kCompanyMailMatch; }

namespace {

std::string availability_status(std::int64_t busy_x100, std::int64_t red_above, std::int64_t orange_above) {
  if (busy_x100 > red_above) return "red";
  if (busy_x100 > orange_above) return "orange";
  return "green";
}

// Sorted by start, merged where they touch or overlap.
std::vector<CalendarSpan> merge_spans(std::vector<CalendarSpan> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CalendarSpan> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
    else merged.push_back(s);
  }
  return merged;
}

std::vector<CalendarSpan> clip(const std::vector<CalendarSpan>& events, std::int64_t from, std::int64_t to) {
  std::vector<CalendarSpan> out;
  for (auto [s, e] : events) {
    auto cs = std::max(s, from);
    auto ce = std::min(e, to);
    if (ce > cs) out.emplace_back(cs, ce);
  }
  return out;
}

std::int64_t overlap_minutes(const std::vector<CalendarSpan>& events, std::int64_t from, std::int64_t to) {
  std::int64_t minutes = 0;
  for (auto [s, e] : events) {
    auto o = std::min(e, to) - std::max(s, from);
    if (o > 0) minutes += o / 60;
  }
  return minutes;
}

// The address inside one attendee entry, trimmed and lower-cased.
std::optional<std::string> attendee_address(const core::json::Value& v) {
  const core::json::Value* text = nullptr;
  if (v.is_string()) text = &v;
  else if (v.is_object() && v.contains("email") && v["email"].is_string()) text = &v["email"];
  else if (v.is_array() && !v.empty() && v[0].is_string()) text = &v[0];
  if (!text) return std::nullopt;
  std::string s = core::unicode::ascii_lower(core::unicode::trim(text->get_ref<const std::string&>()));
  auto open = s.rfind('<');
  if (open != std::string::npos) {
    auto close = s.find('>', open);
    if (close != std::string::npos) s = std::string(core::unicode::trim(s.substr(open + 1, close - open - 1)));
  }
  return s;
}

// Local midnight of today and the local dates of the next fourteen days.
std::pair<std::int64_t, std::vector<std::string>> local_days(std::int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::int64_t start = static_cast<std::int64_t>(std::mktime(&local));
  std::vector<std::string> dates;
  for (int d = 0; d < kDays; ++d) {
    std::time_t day = static_cast<std::time_t>(start + d * kDay);
    std::tm tm{};
    localtime_r(&day, &tm);
    dates.push_back(fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  }
  return {start, dates};
}

// The person's events overlapping [from, to), matched by whole address.
StoreResult<std::vector<CalendarSpan>> events_of(const ValidatedStore& store, std::string_view needle,
                                                 std::int64_t from, std::int64_t to) {
  std::vector<CalendarSpan> out;
  if (needle.empty()) return out;
  auto conn = store.acquire();
  if (!conn) return pass(conn);
  auto st = (*conn)->prepare(
      "SELECT start_ts, end_ts, attendees_json FROM calendar_events WHERE end_ts > ? AND start_ts < ? "
      "ORDER BY start_ts ASC",
      from, to);
  if (!st) return pass(st);
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto s = row.get<std::int64_t>("start_ts");
    if (!s) return pass(s);
    auto e = row.get<std::int64_t>("end_ts");
    if (!e) return pass(e);
    auto attendees = row.get<std::string>("attendees_json");
    if (!attendees) return pass(attendees);
    if (attendees_include(*attendees, needle)) out.emplace_back(*s, *e);
    return {};
  });
  if (!r) return pass(r);
  return out;
}

// Step 2 of the profile: whether a person not stored as internal is one of
// the user's own colleagues. None when the user's address cannot be read.
std::optional<bool> infer_internal(const ValidatedStore& store, std::string_view email) {
  auto domain = core::extraction::normalize_domain(email);
  if (!domain) return false;
  auto mine = get_user_primary_email(store);
  if (!mine) return std::nullopt;
  if (*mine) {
    auto my_domain = core::extraction::normalize_domain(**mine);
    if (my_domain && *my_domain == *domain) return true;
  }
  auto conn = store.acquire();
  if (!conn) return false;
  // Addresses that end in "@" followed by the domain; team members on the
  // customer's side are no evidence.
  auto team = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM project_team_members WHERE email IS NOT NULL AND trim(email) <> '' "
      "AND substr(lower(trim(email)), -(length(?1) + 1)) = '@' || lower(?1) "
      "AND lower(trim(COALESCE(role_type, ''), '\"')) <> 'external'",
      *domain);
  if (team && *team > 0) return true;
  auto people = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM people p WHERE COALESCE(p.is_external, 1) = 0 "
      "AND substr(lower(trim(COALESCE(p.primary_email, p.email, ''))), -(length(?1) + 1)) = '@' || lower(?1)",
      *domain);
  return people && *people > 0;
}

}  // namespace

bool attendees_include(std::string_view attendees_json, std::string_view address) {
  auto needle = core::unicode::ascii_lower(core::unicode::trim(address));
  if (needle.empty()) return false;
  auto doc = core::json::parse(attendees_json);
  if (!doc || !doc->root.is_array()) return false;
  for (const auto& item : doc->root)
    if (attendee_address(item) == needle) return true;
  return false;
}

std::int64_t compute_auto_relationship_strength(const PersonCrmSummary& summary,
                                                std::optional<std::int64_t> last_seen_at, std::int64_t now) {
  auto reference = summary.last_touch_at ? summary.last_touch_at : last_seen_at;
  std::int64_t recency = 1;
  if (reference) {
    auto age = now - *reference;
    recency = age <= 1'295'999 ? 4 : age < 3'974'400 ? 3 : age < 10'454'400 ? 2 : age < 20'822'400 ? 1 : 0;
  }
  auto total = summary.total_touchpoints;
  std::int64_t volume = total < 2 ? -1 : total <= 5 ? 0 : total <= 15 ? 1 : 2;
  std::int64_t reciprocity = summary.inbound_touchpoints > 0 && summary.outbound_touchpoints > 0 ? 1 : 0;
  return std::clamp<std::int64_t>(recency + volume + reciprocity, 1, 5);
}

std::int64_t compute_auto_priority(const std::optional<std::string>& relationship_stage,
                                   const PersonCrmSummary& summary, std::optional<std::int64_t> next_follow_up_at,
                                   std::int64_t now) {
  const std::string stage = relationship_stage.value_or("new");
  const bool stale = summary.last_touch_at && now - *summary.last_touch_at > 10'454'399;
  if (next_follow_up_at && *next_follow_up_at <= now + 604'800) return 3;
  if (stage == "at_risk") return 3;
  if (stale) return 1;
  if (stage == "dormant" && !next_follow_up_at) return 1;
  if (stage == "active" || stage == "champion") return 3;
  return 2;
}

std::optional<PersonAvailability> compute_person_availability(const std::vector<CalendarSpan>& events,
                                                              std::int64_t now) {
  if (events.empty()) return std::nullopt;
  auto merged = merge_spans(clip(events, now, now + kEightHours));
  std::int64_t busy_secs = 0;
  for (auto [s, e] : merged) busy_secs += e - s;
  PersonAvailability a;
  a.busy_minutes_today = busy_secs / 60;
  a.occupancy_pct = std::min<std::int64_t>(100, a.busy_minutes_today * 100 / 480);
  a.status = availability_status(a.busy_minutes_today * 100, 35'999, 19'199);
  a.event_count_today = static_cast<std::int64_t>(events.size());
  for (auto [s, e] : merged) {
    if (s <= now) {
      if (e > now) a.next_free_slot_ts = e;
      break;
    }
  }
  return a;
}

std::optional<PersonAvailability14d> compute_person_availability_14d(const std::vector<CalendarSpan>& events,
                                                                     std::int64_t now, std::int64_t day_start,
                                                                     const std::vector<std::string>& day_dates) {
  if (events.empty()) return std::nullopt;
  PersonAvailability14d out;
  for (int d = 0; d < kDays; ++d) {
    const auto start = day_start + d * kDay;
    const auto end = start + kDay;
    PersonAvailabilityDay day;
    day.date = d < static_cast<int>(day_dates.size()) ? day_dates[d] : std::string();
    day.busy_minutes = overlap_minutes(events, start, end);
    day.occupancy_pct = std::clamp<std::int64_t>(day.busy_minutes * 100 / 1'440, 0, 100);
    day.status = availability_status(day.busy_minutes * 100, 115'199, 57'599);
    for (int h = 0; h < 24; ++h) {
      PersonAvailabilityHourlyBin bin;
      bin.start_ts = start + h * 3'600;
      auto raw = overlap_minutes(events, bin.start_ts, bin.start_ts + 3'600);
      bin.busy_minutes = std::clamp<std::int64_t>(raw, 0, 60);
      bin.occupancy_pct = std::clamp<std::int64_t>(raw * 100 / 60, 0, 100);
      bin.status = availability_status(raw * 100, 4'799, 2'399);
      day.hourly_bins.push_back(std::move(bin));
    }
    if (now < end) {
      auto cursor = std::max(start, now);
      std::optional<std::int64_t> slot;
      for (auto [s, e] : merge_spans(clip(events, start, end))) {
        if (cursor >= s) {
          cursor = std::max(cursor, e);
        } else {
          slot = cursor;
          break;
        }
      }
      if (!slot && cursor < end) slot = cursor;
      day.next_free_slot_ts = slot;
    }
    out.days.push_back(std::move(day));
  }
  return out;
}

StoreResult<std::optional<std::string>> get_user_primary_email(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return pass(conn);
  return (*conn)->query_optional<std::string>(
      "SELECT from_email FROM emails WHERE direction = 'outgoing' AND from_email IS NOT NULL "
      "GROUP BY from_email ORDER BY COUNT(*) DESC LIMIT 1");
}

StoreResult<std::optional<PersonCrmProfile>> get_person_crm_profile(const ValidatedStore& store,
                                                                    std::int64_t person_id, std::uint32_t limit) {
  const auto now = repo_detail::unix_now(store);
  // 1. The person.
  auto person = fetch_optional_row<core::PersonRow>(
      store,
      "SELECT p.id, p.name, p.email, p.display_name, p.title, p.phone, p.company_id, c.name AS company_name,"
      " p.is_external, p.last_seen_at, cp.relationship_stage, cp.relationship_strength,"
      " CASE WHEN cp.relationship_strength IS NULL THEN 'auto' ELSE 'manual' END AS relationship_strength_source,"
      " cp.priority_level,"
      " CASE WHEN cp.priority_level IS NULL THEN 'auto' ELSE 'manual' END AS priority_level_source,"
      " cp.next_follow_up_at, cp.notes AS crm_notes, cp.updated_at AS crm_updated_at, p.created_at"
      " FROM people p LEFT JOIN companies c ON c.id = p.company_id"
      " LEFT JOIN personal_crm_profiles cp ON cp.person_id = p.id WHERE p.id = ?1 LIMIT 1",
      [](const Row& row) { return row_to_person_row(row); }, person_id);
  if (!person) return pass(person);
  if (!*person) return std::optional<PersonCrmProfile>();
  PersonCrmProfile out;
  out.person = std::move(**person);
  auto& p = out.person;

  // 2. Internal or external, on the returned row only.
  if (p.is_external != 0) {
    if (auto internal = infer_internal(store, p.email); internal && *internal) p.is_external = 0;
  }

  // 3-5. Touches and projects.
  auto summary = touch_summary(store, kPersonMailMatch, SqlValue(p.email));
  if (!summary) return pass(summary);
  out.summary = *summary;
  auto points = touchpoints(store, kPersonMailMatch, SqlValue(p.email), static_cast<std::int64_t>(limit));
  if (!points) return pass(points);
  out.touchpoints = std::move(*points);
  auto projects = fetch_all<PersonAssociatedProject>(
      store,
      "SELECT pr.id AS id, pr.name AS name, pr.code AS code, c.name AS company_name, a.association_source FROM ("
      " SELECT project_id, group_concat(DISTINCT source) AS association_source FROM ("
      "  SELECT project_id, 'project_members' AS source FROM project_members WHERE person_id = ?1"
      "  UNION ALL"
      "  SELECT project_id, 'project_team_members' FROM project_team_members"
      "  WHERE ?2 <> '' AND lower(COALESCE(email, '')) = lower(?2)"
      " ) GROUP BY project_id"
      ") a JOIN projects pr ON pr.id = a.project_id LEFT JOIN companies c ON c.id = pr.company_id"
      " WHERE lower(replace(pr.status, '\"', '')) <> 'archived'"
      " ORDER BY pr.last_activity_at IS NULL, pr.last_activity_at DESC, pr.name ASC",
      [](const Row& row) -> StoreResult<PersonAssociatedProject> {
        PersonAssociatedProject a;
        std::optional<StoreError> e;
        (void)(read_named(row, "id", a.id, e) && read_named(row, "name", a.name, e) &&
               read_named(row, "code", a.code, e) && read_named(row, "company_name", a.company_name, e) &&
               read_named(row, "association_source", a.association_source, e));
        if (e) return std::unexpected(std::move(*e));
        return a;
      },
      p.id, p.email);
  if (!projects) return pass(projects);
  out.associated_projects = std::move(*projects);

  // 6. Stage, strength and priority.
  if (!p.relationship_stage) p.relationship_stage = "new";
  if (p.relationship_strength_source == "auto") {
    p.relationship_strength = compute_auto_relationship_strength(out.summary, p.last_seen_at, now);
  } else {
    p.relationship_strength = std::clamp<std::int64_t>(p.relationship_strength.value_or(3), 1, 5);
    p.relationship_strength_source = "manual";
  }
  if (p.priority_level_source == "auto") {
    p.priority_level = compute_auto_priority(p.relationship_stage, out.summary, p.next_follow_up_at, now);
  } else {
    p.priority_level = std::clamp<std::int64_t>(p.priority_level.value_or(2), 1, 3);
    p.priority_level_source = "manual";
  }

  // 7. Open alerts; a failure leaves the list empty.
  auto alerts = fetch_all<RelationshipAlert>(
      store,
      "SELECT id, person_id, alert_type, message, severity, created_at, dismissed_at FROM relationship_alerts"
      " WHERE person_id = ?1 AND dismissed_at IS NULL"
      " ORDER BY CASE severity WHEN 'critical' THEN 0 WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END,"
      " created_at DESC",
      [](const Row& row) -> StoreResult<RelationshipAlert> {
        RelationshipAlert a;
        std::optional<StoreError> e;
        (void)(read_named(row, "id", a.id, e) && read_named(row, "person_id", a.person_id, e) &&
               read_named(row, "alert_type", a.alert_type, e) && read_named(row, "message", a.message, e) &&
               read_named(row, "severity", a.severity, e) && read_named(row, "created_at", a.created_at, e) &&
               read_named(row, "dismissed_at", a.dismissed_at, e));
        if (e) return std::unexpected(std::move(*e));
        return a;
      },
      p.id);
  if (alerts) out.alerts = std::move(*alerts);

  // 8-9. Calendar load; failures or no events leave it null.
  const auto needle = core::unicode::ascii_lower(core::unicode::trim(p.email));
  if (auto soon = events_of(store, needle, now, now + kEightHours))
    out.availability = compute_person_availability(*soon, now);
  auto [day_start, dates] = local_days(now);
  if (auto fortnight = events_of(store, needle, day_start, day_start + kDays * kDay))
    out.availability_14d = compute_person_availability_14d(*fortnight, now, day_start, dates);

  // 10. Mail assigned to the person; a failure leaves the list empty.
  if (!needle.empty()) {
    auto workload = fetch_all<PersonWorkloadItem>(
        store,
        "SELECT a.id AS assignment_id, a.email_id, e.subject AS email_subject, a.project_id, a.status,"
        " a.availability_status, a.eta_ts, a.deadline_ts, a.created_at"
        " FROM email_owner_assignments a LEFT JOIN emails e ON e.id = a.email_id"
        " WHERE lower(a.owner_email) = ?1 AND a.status IN ('assigned', 'forwarded')"
        " ORDER BY a.created_at DESC LIMIT 25",
        [](const Row& row) -> StoreResult<PersonWorkloadItem> {
          PersonWorkloadItem w;
          std::optional<StoreError> e;
          (void)(read_named(row, "assignment_id", w.assignment_id, e) && read_named(row, "email_id", w.email_id, e) &&
                 read_named(row, "email_subject", w.email_subject, e) &&
                 read_named(row, "project_id", w.project_id, e) && read_named(row, "status", w.status, e) &&
                 read_named(row, "availability_status", w.availability_status, e) &&
                 read_named(row, "eta_ts", w.eta_ts, e) && read_named(row, "deadline_ts", w.deadline_ts, e) &&
                 read_named(row, "created_at", w.created_at, e));
          if (e) return std::unexpected(std::move(*e));
          return w;
        },
        needle);
    if (workload) out.assigned_workload = std::move(*workload);
  }
  return std::optional<PersonCrmProfile>(std::move(out));
}

StoreResult<std::uint64_t> sync_team_members_to_people(const ValidatedStore& store) {
  const auto now = repo_detail::unix_now(store);
  auto conn = store.acquire();
  if (!conn) return pass(conn);
  auto inserted = (*conn)->execute(
      "INSERT INTO people (name, email, primary_email, display_name, is_external, company_id, created_at, updated_at)"
      " SELECT m.display, m.addr, m.addr, m.display, m.external,"
      "  (SELECT cd.company_id FROM company_domains cd"
      "   WHERE cd.domain = lower(substr(m.addr, instr(m.addr, '@') + 1)) LIMIT 1), ?1, ?1"
      " FROM (SELECT lower(trim(t.email)) AS addr,"
      "   COALESCE(NULLIF(trim(t.name), ''), lower(trim(t.email))) AS display,"
      "   CASE WHEN lower(trim(COALESCE(t.role_type, ''), '\"')) = 'internal' THEN 0 ELSE 1 END AS external"
      "  FROM project_team_members t"
      "  WHERE t.email IS NOT NULL AND trim(t.email) <> '' AND instr(t.email, '@') > 0"
      "  GROUP BY lower(trim(t.email))) m"
      " WHERE NOT EXISTS (SELECT 1 FROM people p WHERE lower(trim(COALESCE(p.primary_email, p.email, ''))) = m.addr)"
      " ON CONFLICT DO NOTHING",
      now);
  if (!inserted) return pass(inserted);
  auto updated = (*conn)->execute(
      "UPDATE people SET"
      " is_external = CASE WHEN EXISTS (SELECT 1 FROM project_team_members t"
      "   WHERE lower(trim(t.email)) = lower(trim(COALESCE(people.primary_email, people.email, '')))"
      "   AND lower(trim(COALESCE(t.role_type, ''), '\"')) = 'internal') THEN 0 ELSE 1 END,"
      " primary_email = CASE WHEN primary_email IS NULL OR primary_email = '' THEN lower(trim(email))"
      "   ELSE primary_email END,"
      " display_name = CASE WHEN display_name IS NOT NULL AND display_name <> '' THEN display_name"
      "   WHEN name <> '' THEN name ELSE lower(trim(email)) END,"
      " updated_at = ?1"
      " WHERE lower(trim(COALESCE(primary_email, email, ''))) IN"
      "  (SELECT lower(trim(email)) FROM project_team_members WHERE email IS NOT NULL AND trim(email) <> '')",
      now);
  if (!updated) return pass(updated);
  return static_cast<std::uint64_t>(*inserted);
}

}  // namespace parvix::store
