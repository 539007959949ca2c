// The task commands: the open or dismissed tasks (Graph B actions and issues)
// of the workspace or of one project, dismissing them and deleting dismissed
// ones, one at a time or in bulk.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/person_profile.hpp"
#include "parvix/store/task_record.hpp"
#include "parvix/store/tasks.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;

using store::types::analytics::Task;
using store::types::analytics::TaskRow;

constexpr std::int64_t kOpenTaskWindowSecs = 2'592'000;  // 30 days
constexpr std::int64_t kTasksPerKind = 200;

// Both queries take (1) 1 for the dismissed list, else 0, (2) a project id or
// NULL, (3) the created_at cut-off. A mail tagged to several projects still
// gives each of its tasks once.
constexpr std::string_view kActionQuery =
    "SELECT a.id AS id, a.email_id AS email_id, e.subject AS email_subject, e.from_email AS sender_email, "
    "a.action_text AS title, a.friendly_description AS friendly_description, NULL AS severity, "
    "a.status AS status, a.owner AS owner, a.deadline AS deadline, a.llm_confidence AS confidence, "
    "a.created_at AS created_at "
    "FROM graph_b_actions a JOIN emails e ON e.id = a.email_id "
    "WHERE ((?1 = 1 AND a.status = 'dismissed') OR (?1 = 0 AND a.status IN ('pending', 'calendared'))) "
    "AND (?2 IS NULL OR EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = a.email_id "
    "AND t.project_id = ?2)) "
    "AND a.created_at > ?3 "
    "ORDER BY a.created_at DESC LIMIT ?4";

constexpr std::string_view kIssueQuery =
    "SELECT i.id AS id, i.email_id AS email_id, e.subject AS email_subject, e.from_email AS sender_email, "
    "i.issue_text AS title, i.friendly_description AS friendly_description, i.severity AS severity, "
    "i.status AS status, NULL AS owner, NULL AS deadline, i.llm_confidence AS confidence, "
    "i.created_at AS created_at "
    "FROM graph_b_issues i JOIN emails e ON e.id = i.email_id "
    "WHERE ((?1 = 1 AND i.status = 'dismissed') OR (?1 = 0 AND i.status IN ('open', 'calendared'))) "
    "AND (?2 IS NULL OR EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = i.email_id "
    "AND t.project_id = ?2)) "
    "AND i.created_at > ?3 "
    "ORDER BY i.created_at DESC LIMIT ?4";

// The user as the owner test sees them: the primary address lower-cased, and
// the domain between its first at sign and the next one (none when empty).
struct UserIdentity {
  std::string address;
  std::optional<std::string> domain;
};

std::optional<UserIdentity> user_identity(const store::ValidatedStore& db) {
  // A failed lookup only switches the owner test off.
  auto primary = store::get_user_primary_email(db);
  if (!primary || !*primary) return std::nullopt;
  UserIdentity me{core::unicode::to_lower(**primary), std::nullopt};
  if (auto at = me.address.find('@'); at != std::string::npos) {
    auto rest = std::string_view(me.address).substr(at + 1);
    auto domain = rest.substr(0, rest.find('@'));
    if (!domain.empty()) me.domain = std::string(domain);
  }
  return me;
}

// True when `text` holds "@" + `domain` ending at a domain boundary: the next
// character is not a letter, a digit, "." or "-" ("x@notacme.com" and
// "x@acme.com.evil.org" are not at acme.com; "Sam <sam@acme.com>" is).
bool mentions_domain(std::string_view text, std::string_view domain) {
  std::string needle = "@" + std::string(domain);
  for (auto pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    std::size_t end = pos + needle.size();
    if (end == text.size()) return true;
    std::size_t next = end;
    char32_t c = core::unicode::decode_next(text, next);
    if (!core::unicode::is_alphanumeric(c) && c != U'.' && c != U'-') return true;
  }
  return false;
}

// Actions owned by someone else's address are not the user's to do; a bare
// name, or a workspace without outgoing mail, keeps the action.
bool owned_by_someone_else(const TaskRow& row, const std::optional<UserIdentity>& me) {
  if (!row.owner || !me) return false;
  auto owner = core::unicode::to_lower(*row.owner);
  if (owner.find('@') == std::string::npos) return false;
  if (owner.find(me->address) != std::string::npos) return false;
  return !(me->domain && mentions_domain(owner, *me->domain));
}

store::StoreResult<std::vector<TaskRow>> query_rows(const store::ValidatedStore& db, std::string_view sql,
                                                   bool archived, std::optional<std::int64_t> project_id,
                                                   std::int64_t cutoff) {
  auto conn = PARVIX_TRY(db.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql, archived ? 1 : 0, project_id, cutoff, kTasksPerKind));
  std::vector<TaskRow> rows;
  PARVIX_TRY(st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    rows.push_back(PARVIX_TRY(store::types::analytics::row_to_task_row(row)));
    return {};
  }));
  return rows;
}

CommandResult<std::vector<Task>> list_tasks(State<StoreState> state, std::optional<std::int64_t> project_id,
                                            const std::optional<std::string>& filter) {
  constexpr std::string_view prefix = "Failed to list tasks: ";
  const auto& db = state->store;
  bool archived = filter && *filter == "archived";
  std::optional<UserIdentity> me = archived ? std::nullopt : user_identity(db);
  std::int64_t cutoff = archived ? 0 : std::max<std::int64_t>(0, db.clock().unix_seconds()) - kOpenTaskWindowSecs;

  auto actions = query_rows(db, kActionQuery, archived, project_id, cutoff);
  if (!actions) return failed(prefix, actions.error());
  auto issues = query_rows(db, kIssueQuery, archived, project_id, cutoff);
  if (!issues) return failed(prefix, issues.error());

  std::vector<Task> tasks;
  for (const auto& row : *actions) {
    if (!archived && (store::types::analytics::should_hide_task(row) || owned_by_someone_else(row, me))) continue;
    tasks.push_back(Task::from_row("action", row));
  }
  for (const auto& row : *issues) {
    if (!archived && store::types::analytics::should_hide_task(row)) continue;
    tasks.push_back(Task::from_row("issue", row));
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.created_at > b.created_at; });
  return tasks;
}

CommandResult<void> delete_task(State<StoreState> state, const std::string& task_id) {
  if (auto r = store::delete_task(state->store, task_id); !r) return failed("Failed to delete task: ", r.error());
  return {};
}

CommandResult<void> dismiss_task(State<StoreState> state, const std::string& task_id) {
  if (auto r = store::dismiss_task(state->store, task_id); !r) return failed("Failed to dismiss task: ", r.error());
  return {};
}

// Each id in turn; the first failure ends the call, and the tasks handled
// before it stay changed.
template <auto Op>
CommandResult<void> for_each_task(const StoreState& state, const std::vector<std::string>& task_ids,
                                  std::string_view prefix) {
  for (const auto& id : task_ids)
    if (auto r = Op(state.store, id); !r) return failed(prefix, r.error());
  return {};
}

CommandResult<void> bulk_delete_tasks(State<StoreState> state, const std::vector<std::string>& task_ids) {
  return for_each_task<&store::delete_task>(*state, task_ids, "Failed to bulk delete tasks: ");
}

CommandResult<void> bulk_dismiss_tasks(State<StoreState> state, const std::vector<std::string>& task_ids) {
  return for_each_task<&store::dismiss_task>(*state, task_ids, "Failed to bulk dismiss tasks: ");
}

}  // namespace

extern const CommandDescriptor cmd_list_tasks =
    command<&list_tasks>("list_tasks", ExecutionKind::Async, {"state", "project_id", "filter"});
extern const CommandDescriptor cmd_delete_task =
    command<&delete_task>("delete_task", ExecutionKind::Async, {"state", "task_id"});
extern const CommandDescriptor cmd_dismiss_task =
    command<&dismiss_task>("dismiss_task", ExecutionKind::Async, {"state", "task_id"});
extern const CommandDescriptor cmd_bulk_delete_tasks =
    command<&bulk_delete_tasks>("bulk_delete_tasks", ExecutionKind::Async, {"state", "task_ids"});
extern const CommandDescriptor cmd_bulk_dismiss_tasks =
    command<&bulk_dismiss_tasks>("bulk_dismiss_tasks", ExecutionKind::Async, {"state", "task_ids"});

}  // namespace parvix::desktop::commands
