// The assignment policy commands: the settings view reads and replaces the
// owner recommendation's policy, kept as compact JSON in the settings row
// "assignment_policy".
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "parvix/core/assignment_policy.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::desktop::commands {

namespace {

using core::AssignmentPolicyConfig;

CommandResult<AssignmentPolicyConfig> get_assignment_policy(State<StoreState> state) {
  auto text = store::get_assignment_policy_json(state->store);
  if (!text) return command_error(fmt::format("Failed to load assignment policy: {}", text.error().text()));
  auto policy = core::json::from_text<AssignmentPolicyConfig>(*text);
  if (!policy) return command_error(fmt::format("Failed to parse assignment policy: {}", policy.error().text()));
  return std::move(*policy);
}

// Replaces the whole policy: a setting left out becomes unset.
CommandResult<void> save_assignment_policy(State<StoreState> state, const AssignmentPolicyConfig& config) {
  auto text = core::json::to_compact(config);
  if (auto check = core::json::parse(text); !check)
    return command_error(fmt::format("Invalid assignment_policy JSON: {}", check.error().text()));
  auto conn = state->store.acquire();
  if (!conn) return command_error(fmt::format("Failed to save assignment policy: {}", conn.error().text()));
  auto r = (*conn)->execute(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      store::kAssignmentPolicyKey, text);
  if (!r) return command_error(fmt::format("Failed to save assignment policy: {}", r.error().text()));
  return {};
}

}  // namespace

extern const CommandDescriptor cmd_get_assignment_policy =
    command<&get_assignment_policy>("get_assignment_policy", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_save_assignment_policy =
    command<&save_assignment_policy>("save_assignment_policy", ExecutionKind::Async, {"state", "config"});

}  // namespace parvix::desktop::commands
