// The matter subtype suggestion commands: show a legal matter's pending
// subtype suggestion, confirm it into the project's `project_subtype`, or
// dismiss it. Reading and confirming never fail: a failure reads as nothing.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/subtype_suggestions.hpp"

namespace parvix::desktop::commands {

namespace {

namespace subtype_classifier = store::subtype_classifier;

CommandResult<std::optional<subtype_classifier::SubtypeSuggestion>> get_subtype_suggestion(State<StoreState> state,
                                                                                           std::int64_t project_id) {
  return subtype_classifier::read_suggestion(state->store, project_id);
}

// The subtype and the project's `updated_at` are written, and the suggestion
// deleted, in one transaction, so an edit of the project made meanwhile keeps
// its other columns. Null when there was nothing to confirm or a step failed.
CommandResult<std::optional<std::string>> confirm_subtype_suggestion(State<StoreState> state,
                                                                     std::int64_t project_id) {
  const auto& db = state->store;
  const auto now = std::max<std::int64_t>(0, db.clock().unix_seconds());
  auto confirmed = subtype_classifier::confirm_suggestion(db, project_id, now);
  if (!confirmed) return std::optional<std::string>{};
  return std::move(*confirmed);
}

// The project is not changed; deleting an absent suggestion is no failure.
CommandResult<void> dismiss_subtype_suggestion(State<StoreState> state, std::int64_t project_id) {
  auto r = subtype_classifier::delete_suggestion(state->store, project_id);
  if (!r) return command_error(r.error().db ? r.error().db->text() : r.error().text());
  return {};
}

}  // namespace

extern const CommandDescriptor cmd_get_subtype_suggestion =
    command<&get_subtype_suggestion>("get_subtype_suggestion", ExecutionKind::Async, {"state", "project_id"});
extern const CommandDescriptor cmd_confirm_subtype_suggestion = command<&confirm_subtype_suggestion>(
    "confirm_subtype_suggestion", ExecutionKind::Async, {"state", "project_id"});
extern const CommandDescriptor cmd_dismiss_subtype_suggestion = command<&dismiss_subtype_suggestion>(
    "dismiss_subtype_suggestion", ExecutionKind::Async, {"state", "project_id"});

}  // namespace parvix::desktop::commands
