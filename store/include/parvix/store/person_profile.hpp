#pragma once
// The CRM profile of one person (touches, projects, alerts, calendar load and
// assigned mail, with automatic strength and priority), the user's own
// address, and the copy of project team members into `people`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/core/people.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

#define PARVIX_JSON_RECORD(Name)                         \
  static constexpr std::string_view json_name = #Name;   \
  void read_json(core::json::ObjectReader& r);           \
  void write_json(core::json::ObjectWriter& w) const;    \
  bool operator==(const Name&) const = default

struct PersonCrmSummary {
  std::int64_t total_touchpoints = 0;
  std::int64_t inbound_touchpoints = 0;
  std::int64_t outbound_touchpoints = 0;
  std::optional<std::int64_t> last_touch_at;
  PARVIX_JSON_RECORD(PersonCrmSummary);
};

struct PersonTouchpoint {
  std::int64_t email_id = 0;
  std::optional<std::string> subject;
  std::string direction;
  std::int64_t occurred_at = 0;
  std::optional<std::string> body_preview;
  std::optional<std::string> sentiment;
  PARVIX_JSON_RECORD(PersonTouchpoint);
};

struct PersonAssociatedProject {
  std::int64_t id = 0;
  std::string name;
  std::string code;
  std::optional<std::string> company_name;
  std::string association_source;  // "project_members", "project_team_members" or both, comma-joined
  PARVIX_JSON_RECORD(PersonAssociatedProject);
};

struct RelationshipAlert {
  std::int64_t id = 0;
  std::int64_t person_id = 0;
  std::string alert_type;
  std::string message;
  std::string severity;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> dismissed_at;
  PARVIX_JSON_RECORD(RelationshipAlert);
};

// The person's load over the next eight hours.
struct PersonAvailability {
  std::string status;  // "green", "orange", "red"
  std::int64_t busy_minutes_today = 0;
  std::int64_t event_count_today = 0;
  std::optional<std::int64_t> next_free_slot_ts;
  std::int64_t occupancy_pct = 0;
  PARVIX_JSON_RECORD(PersonAvailability);
};

struct PersonAvailabilityHourlyBin {
  std::int64_t start_ts = 0;
  std::int64_t busy_minutes = 0;
  std::int64_t occupancy_pct = 0;
  std::string status;
  PARVIX_JSON_RECORD(PersonAvailabilityHourlyBin);
};

struct PersonAvailabilityDay {
  std::string date;  // local YYYY-MM-DD
  std::int64_t occupancy_pct = 0;
  std::int64_t busy_minutes = 0;
  std::string status;
  std::vector<PersonAvailabilityHourlyBin> hourly_bins;
  std::optional<std::int64_t> next_free_slot_ts;
  PARVIX_JSON_RECORD(PersonAvailabilityDay);
};

struct PersonAvailability14d {
  std::vector<PersonAvailabilityDay> days;
  PARVIX_JSON_RECORD(PersonAvailability14d);
};

struct PersonWorkloadItem {
  std::int64_t assignment_id = 0;
  std::int64_t email_id = 0;
  std::optional<std::string> email_subject;
  std::optional<std::int64_t> project_id;
  std::string status;
  std::optional<std::string> availability_status;
  std::optional<std::int64_t> eta_ts;
  std::optional<std::int64_t> deadline_ts;
  std::int64_t created_at = 0;
  PARVIX_JSON_RECORD(PersonWorkloadItem);
};

struct PersonCrmProfile {
  core::PersonRow person;
  PersonCrmSummary summary;
  std::vector<PersonTouchpoint> touchpoints;
  std::vector<PersonAssociatedProject> associated_projects;
  std::vector<RelationshipAlert> alerts;
  std::optional<PersonAvailability> availability;
  std::optional<PersonAvailability14d> availability_14d;
  std::vector<PersonWorkloadItem> assigned_workload;
  PARVIX_JSON_RECORD(PersonCrmProfile);
};

#undef PARVIX_JSON_RECORD

// None when no person has the id. `limit` bounds the touchpoints.
StoreResult<std::optional<PersonCrmProfile>> get_person_crm_profile(const ValidatedStore& store,
                                                                    std::int64_t person_id, std::uint32_t limit);

// 1..5 from recency, volume and two-way contact.
std::int64_t compute_auto_relationship_strength(const PersonCrmSummary& summary,
                                                std::optional<std::int64_t> last_seen_at, std::int64_t now);
// 1 (low) .. 3 (high): due follow-ups and at-risk or active relationships
// rank high, stale or dormant ones low.
std::int64_t compute_auto_priority(const std::optional<std::string>& relationship_stage,
                                   const PersonCrmSummary& summary, std::optional<std::int64_t> next_follow_up_at,
                                   std::int64_t now);

// A calendar event as (start, end) Unix seconds.
using CalendarSpan = std::pair<std::int64_t, std::int64_t>;

// The load of [now, now + 8 h) from the events overlapping it (in start
// order); none without events.
std::optional<PersonAvailability> compute_person_availability(const std::vector<CalendarSpan>& events,
                                                              std::int64_t now);
// Fourteen days of load from `day_start` (a local midnight); `day_dates` are
// the local dates of the fourteen days. None without events.
std::optional<PersonAvailability14d> compute_person_availability_14d(const std::vector<CalendarSpan>& events,
                                                                     std::int64_t now, std::int64_t day_start,
                                                                     const std::vector<std::string>& day_dates);

// True when the attendee list (JSON: addresses, "Name <address>" texts,
// objects with "email", or [address, name] pairs) holds the address as a
// whole, compared trimmed and lower-cased. An empty address matches nothing.
bool attendees_include(std::string_view attendees_json, std::string_view address);

// The address the user sends most outgoing mail from, as stored.
StoreResult<std::optional<std::string>> get_user_primary_email(const ValidatedStore& store);

// Adds a person for every team-member address not yet in `people` and brings
// the flags, primary address and display name of matching people in line;
// the number of people added.
StoreResult<std::uint64_t> sync_team_members_to_people(const ValidatedStore& store);

}  // namespace parvix::store
