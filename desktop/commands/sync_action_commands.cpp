// The pending CRM sync action commands: the suggested field updates still
// waiting for the user, and the user's decision on one. A decision only
// changes the row; nothing is sent to the target system here.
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

constexpr std::uint32_t kDefaultSyncActionPage = 50;

struct PendingSyncAction {
  std::int64_t id = 0;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string target_system;
  std::string target_field;
  std::string suggested_value;
  std::string status;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> actioned_at;

  void write_json(core::json::ObjectWriter& w) const {
    w.field("id", id)
        .field("entity_type", entity_type)
        .field("entity_id", entity_id)
        .field("target_system", target_system)
        .field("target_field", target_field)
        .field("suggested_value", suggested_value)
        .field("status", status)
        .field("created_at", created_at)
        .field("actioned_at", actioned_at);
  }
};

constexpr std::string_view kPendingActions =
    "SELECT id, entity_type, entity_id, target_system, target_field, suggested_value, status, created_at, "
    "actioned_at FROM pending_sync_actions WHERE status = 'pending' ORDER BY created_at DESC, id DESC LIMIT ?1";

store::StoreResult<PendingSyncAction> row_to_action(const store::Row& row) {
  PendingSyncAction a;
  std::optional<store::StoreError> e;
  (void)(read_named(row, "id", a.id, e) && read_named(row, "entity_type", a.entity_type, e) &&
         read_named(row, "entity_id", a.entity_id, e) && read_named(row, "target_system", a.target_system, e) &&
         read_named(row, "target_field", a.target_field, e) &&
         read_named(row, "suggested_value", a.suggested_value, e) && read_named(row, "status", a.status, e) &&
         read_named(row, "created_at", a.created_at, e) && read_named(row, "actioned_at", a.actioned_at, e));
  if (e) return std::unexpected(std::move(*e));
  return a;
}

CommandResult<std::vector<PendingSyncAction>> list_pending_sync_actions(State<StoreState> state,
                                                                        std::optional<std::uint32_t> limit) {
  auto rows = fetch_all<PendingSyncAction>(state->store, kPendingActions, &row_to_action,
                                            static_cast<std::int64_t>(limit.value_or(kDefaultSyncActionPage)));
  if (!rows) return failed("Failed to list sync actions: ", rows.error());
  return std::move(*rows);
}

// Either decision may replace the other later; the current status is not read.
CommandResult<void> approve_sync_action(State<StoreState> state, std::int64_t action_id) {
  return stamp_row(state->store, "Failed to approve sync action: ",
                   "UPDATE pending_sync_actions SET status = 'approved', actioned_at = ?1 WHERE id = ?2", action_id);
}

CommandResult<void> dismiss_sync_action(State<StoreState> state, std::int64_t action_id) {
  return stamp_row(state->store, "Failed to dismiss sync action: ",
                   "UPDATE pending_sync_actions SET status = 'dismissed', actioned_at = ?1 WHERE id = ?2", action_id);
}

}  // namespace

extern const CommandDescriptor cmd_list_pending_sync_actions =
    command<&list_pending_sync_actions>("list_pending_sync_actions", ExecutionKind::Async, {"state", "limit"});
extern const CommandDescriptor cmd_approve_sync_action =
    command<&approve_sync_action>("approve_sync_action", ExecutionKind::Async, {"state", "action_id"});
extern const CommandDescriptor cmd_dismiss_sync_action =
    command<&dismiss_sync_action>("dismiss_sync_action", ExecutionKind::Async, {"state", "action_id"});

}  // namespace parvix::desktop::commands
