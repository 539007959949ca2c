// The conflict flag commands: the open flags, most severe first, optionally of
// one project, and resolving a flag.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using namespace review_rows;

constexpr std::uint32_t kDefaultConflictPage = 50;

struct ConflictFlag {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::optional<std::int64_t> conflicting_email_id;
  std::string conflict_type;
  std::string description;
  std::string severity;
  std::optional<std::int64_t> project_id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> resolved_at;

  void write_json(core::json::ObjectWriter& w) const {
    w.field("id", id)
        .field("email_id", email_id)
        .field("conflicting_email_id", conflicting_email_id)
        .field("conflict_type", conflict_type)
        .field("description", description)
        .field("severity", severity)
        .field("project_id", project_id)
        .field("created_at", created_at)
        .field("resolved_at", resolved_at);
  }
};

// A NULL project keeps the flags of every project and those without one. The
// rank compares the stored word exactly: "Critical" ranks after "medium".
constexpr std::string_view kOpenFlags =
    "SELECT id, email_id, conflicting_email_id, conflict_type, description, severity, project_id, created_at, "
    "resolved_at FROM conflict_flags WHERE resolved_at IS NULL AND (?1 IS NULL OR project_id = ?1) "
    "ORDER BY CASE severity WHEN 'critical' THEN 0 WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END, "
    "created_at DESC, id DESC LIMIT ?2";

store::StoreResult<ConflictFlag> row_to_flag(const store::Row& row) {
  ConflictFlag f;
  std::optional<store::StoreError> e;
  (void)(read_named(row, "id", f.id, e) && read_named(row, "email_id", f.email_id, e) &&
         read_named(row, "conflicting_email_id", f.conflicting_email_id, e) &&
         read_named(row, "conflict_type", f.conflict_type, e) && read_named(row, "description", f.description, e) &&
         read_named(row, "severity", f.severity, e) && read_named(row, "project_id", f.project_id, e) &&
         read_named(row, "created_at", f.created_at, e) && read_named(row, "resolved_at", f.resolved_at, e));
  if (e) return std::unexpected(std::move(*e));
  return f;
}

CommandResult<std::vector<ConflictFlag>> list_conflict_flags(State<StoreState> state,
                                                             std::optional<std::int64_t> project_id,
                                                             std::optional<std::uint32_t> limit) {
  auto rows = fetch_all<ConflictFlag>(state->store, kOpenFlags, &row_to_flag, project_id,
                                       static_cast<std::int64_t>(limit.value_or(kDefaultConflictPage)));
  if (!rows) return failed("Failed to list conflicts: ", rows.error());
  return std::move(*rows);
}

CommandResult<void> resolve_conflict(State<StoreState> state, std::int64_t conflict_id) {
  return stamp_row(state->store, "Failed to resolve conflict: ",
                   "UPDATE conflict_flags SET resolved_at = ?1 WHERE id = ?2", conflict_id);
}

}  // namespace

extern const CommandDescriptor cmd_list_conflict_flags = command<&list_conflict_flags>(
    "list_conflict_flags", ExecutionKind::Async, {"state", "project_id", "limit"});
extern const CommandDescriptor cmd_resolve_conflict =
    command<&resolve_conflict>("resolve_conflict", ExecutionKind::Async, {"state", "conflict_id"});

}  // namespace parvix::desktop::commands
