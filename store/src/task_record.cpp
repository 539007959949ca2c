// The task of the task lists.
#include "parvix/store/task_record.hpp"

#include "repo_support.hpp"

namespace parvix::store::types::analytics {

StoreResult<TaskRow> row_to_task_row(const Row& row) {
  using repo_detail::read_named;
  TaskRow t;
  std::optional<StoreError> e;
  std::int64_t id = 0;
  read_named(row, "id", id, e);
  read_named(row, "email_id", t.email_id, e);
  read_named(row, "email_subject", t.email_subject, e);
  read_named(row, "sender_email", t.sender_email, e);
  read_named(row, "title", t.title, e);
  read_named(row, "friendly_description", t.friendly_description, e);
  read_named(row, "severity", t.severity, e);
  read_named(row, "status", t.status, e);
  read_named(row, "owner", t.owner, e);
  read_named(row, "deadline", t.deadline, e);
  read_named(row, "confidence", t.confidence, e);
  read_named(row, "created_at", t.created_at, e);
  if (e) return std::unexpected(std::move(*e));
  t.id = std::to_string(id);
  return t;
}

Task Task::from_row(std::string_view kind, const TaskRow& row) {
  Task t;
  bool action = kind == "action";
  t.id = std::string(kind) + ":" + row.id;
  t.email_id = row.email_id;
  t.email_subject = row.email_subject;
  t.task_type = std::string(kind);
  t.title = row.title;
  t.friendly_description = row.friendly_description;
  if (action) {
    t.owner = row.owner;
    t.deadline = row.deadline;
  } else {
    t.severity = row.severity;
  }
  t.status = row.status;
  t.confidence = row.confidence;
  t.created_at = row.created_at;
  return t;
}

void Task::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("email_id", email_id)
      .field("email_subject", email_subject)
      .field("task_type", task_type)
      .field("title", title)
      .field("description", description)
      .field("friendly_description", friendly_description)
      .field("owner", owner)
      .field("deadline", deadline)
      .field("severity", severity)
      .field("status", status)
      .field("confidence", confidence)
      .field("created_at", created_at);
}

}  // namespace parvix::store::types::analytics
