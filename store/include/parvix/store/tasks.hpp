#pragma once
// Tasks (Graph B actions and issues): their ids, dismissal, deletion and
// calendaring, and the text heuristics that decide around them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::analytics {

// One row of the task list.
struct TaskRow {
  std::string id;
  std::int64_t email_id = 0;
  std::optional<std::string> email_subject;
  std::optional<std::string> sender_email;
  std::string title;
  std::optional<std::string> friendly_description;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;
  std::optional<double> confidence;
  std::int64_t created_at = 0;
};

// True when the task comes from automated or bulk mail.
bool should_hide_task(const TaskRow& task);
bool has_issue_noise_marker(std::string_view text);
bool has_action_noise_marker(std::string_view text);
bool is_task_marketing_domain(std::string_view domain);
// ASCII letters lower-cased and digits kept; every other run of characters
// becomes one space; no space at either end.
std::string normalize_action_match_text(std::string_view text);
std::vector<std::string> action_text_keywords(std::string_view text);
bool action_text_matches_email(std::string_view action_text, std::string_view normalized_email_text);
bool has_action_completion_signal(std::string_view normalized_text);
bool action_marked_completed_by_text(std::string_view action_text, const std::optional<std::string>& friendly,
                                     std::string_view normalized_later_text);

}  // namespace types::analytics

// "action:<id>" or "issue:<id>" as (kind, id).
StoreResult<std::pair<std::string, std::int64_t>> parse_task_id(std::string_view task_id);

// Sets the task's status to "dismissed".
StoreResult<void> dismiss_task(const ValidatedStore& store, std::string_view task_id);
// Deletes the task, but only when it is dismissed.
StoreResult<void> delete_task(const ValidatedStore& store, std::string_view task_id);
// Creates (or finds) the task's calendar event "task-<kind>-<id>", marks the
// task "calendared" and gives the event's id.
StoreResult<std::int64_t> add_task_to_calendar(const ValidatedStore& store, std::string_view task_id);

// One row of `events`, written as given; a calendar uid that exists already
// fails. Gives the new row's id.
struct EventInsert {
  std::optional<std::string> calendar_uid;
  std::string normalized_title;
  std::optional<std::string> event_type;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
  std::optional<std::string> timezone;
  std::optional<std::string> location;
  std::vector<std::string> attendees;
  std::string status;
  std::int64_t now = 0;
};
StoreResult<std::int64_t> insert_event(const ValidatedStore& store, const EventInsert& event);

}  // namespace parvix::store
