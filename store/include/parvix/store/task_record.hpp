#pragma once
// The task of the task lists: a Graph B action or issue as the window shows it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/tasks.hpp"

namespace parvix::store::types::analytics {

// A row carrying the task list's twelve columns (`id`, `email_id`,
// `email_subject`, `sender_email`, `title`, `friendly_description`,
// `severity`, `status`, `owner`, `deadline`, `confidence`, `created_at`), read
// by name; the integer row id becomes the text `id`.
StoreResult<TaskRow> row_to_task_row(const Row& row);

struct Task {
  std::string id;  // "action:<row id>" or "issue:<row id>"
  std::int64_t email_id = 0;
  std::optional<std::string> email_subject;
  std::string task_type;  // "action" or "issue"
  std::string title;
  std::optional<std::string> description;  // never set by the lists
  std::optional<std::string> friendly_description;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<double> confidence;
  std::int64_t created_at = 0;

  // The task of a list row; the row's id is the bare row id, and an issue
  // carries no owner or deadline.
  static Task from_row(std::string_view kind, const TaskRow& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const Task&) const = default;
};

}  // namespace parvix::store::types::analytics
