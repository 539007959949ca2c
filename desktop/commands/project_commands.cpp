// The project commands: the project list, create, edit and delete, the deal
// team, the copy of team members into the people directory, the user's
// instructions for the models and filing a transcript under a project.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/projects.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/deal_intel_events.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/person_profile.hpp"
#include "parvix/store/project_team.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_project_delete.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/repo_transcripts.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;

// Codes of deals imported from a deal bundle, or replayed from one day by day:
// their `external_source` names the bundle's origin, not a live connector.
bool is_bundle_import_code(std::string_view code) { return code.starts_with("debug-") || code.starts_with("sim:"); }

CommandResult<std::vector<core::Project>> list_projects(State<StoreState> state) {
  auto projects = store::list_projects(state->store);
  if (!projects) return failed("Failed to list projects: ", projects.error());
  return std::move(*projects);
}

CommandResult<core::Project> create_project(State<StoreState> state, core::Project project) {
  const auto& db = state->store;
  project.created_at = project.updated_at = db.clock().unix_seconds();
  auto id = store::create_project(db, project);
  if (!id) return failed("Failed to create project: ", id.error());
  auto created = store::get_project(db, *id);
  if (!created) return failed("Failed to fetch created project: ", created.error());
  if (!*created) return command_error("Created project not found");
  return std::move(**created);
}

// Answers the project as sent with its new `updated_at`; the stored
// `external_source` and `created_at` stay as they were.
CommandResult<core::Project> update_project(State<StoreState> state, core::Project project) {
  const auto& db = state->store;
  project.updated_at = db.clock().unix_seconds();
  if (auto r = store::update_project(db, project); !r) return failed("Failed to update project: ", r.error());
  return project;
}

CommandResult<void> delete_project(State<StoreState> state, std::int64_t project_id) {
  const auto& db = state->store;
  auto project = store::get_project(db, project_id);
  if (!project) return failed("Failed to look up project: ", project.error());
  if (*project && (*project)->external_source && !is_bundle_import_code((*project)->code))
    return command_error(fmt::format(
        "This deal is synced from {} and cannot be deleted. Remove it in the source system or disconnect the "
        "connector.",
        *(*project)->external_source));
  if (auto r = store::delete_project(db, project_id); !r) return failed("Failed to delete project: ", r.error());
  return {};
}

CommandResult<std::optional<core::ProjectWithTeam>> get_project_with_team(State<StoreState> state,
                                                                          std::int64_t project_id) {
  constexpr std::string_view prefix = "Failed to load project with team: ";
  const auto& db = state->store;
  auto project = store::get_project(db, project_id);
  if (!project) return failed(prefix, project.error());
  if (!*project) return std::optional<core::ProjectWithTeam>();
  auto team = store::get_team_members(db, project_id);
  if (!team) return failed(prefix, team.error());
  return core::ProjectWithTeam{std::move(**project), std::move(*team)};
}

CommandResult<void> set_project_team(State<StoreState> state, std::int64_t project_id,
                                     const std::vector<core::TeamMemberInput>& members) {
  if (auto r = store::set_project_team(state->store, project_id, members); !r)
    return failed("Failed to save project team: ", r.error());
  return {};
}

CommandResult<std::uint64_t> sync_team_members_to_people(State<StoreState> state) {
  auto created = store::sync_team_members_to_people(state->store);
  if (!created) return failed("Failed to sync team members to people: ", created.error());
  return *created;
}

// Stores the trimmed text (none when nothing is left), then tells an open deal
// view to reload; nothing is announced unless the write succeeded.
CommandResult<void> set_project_user_instructions(State<StoreState> state, AppHandle& app, std::int64_t project_id,
                                                  const std::optional<std::string>& user_instructions) {
  const auto& db = state->store;
  auto project = store::get_project(db, project_id);
  if (!project) return failed("Failed to load project: ", project.error());
  if (!*project) return command_error(fmt::format("Project {} not found", project_id));
  core::Project p = std::move(**project);
  p.user_instructions.reset();
  if (user_instructions) {
    auto trimmed = core::unicode::trim(*user_instructions);
    if (!trimmed.empty()) p.user_instructions = std::string(trimmed);
  }
  p.updated_at = db.clock().unix_seconds();
  if (auto r = store::update_project(db, p); !r) return failed("Failed to save user instructions: ", r.error());
  deal_intel_ipc::emit_deal_snapshot_invalidated(app, project_id, "user_instructions_updated");
  return {};
}

CommandResult<void> tag_transcript_to_project(State<StoreState> state, const std::string& doc_id,
                                              std::optional<std::int64_t> project_id) {
  if (auto r = store::update_document_project(state->store, doc_id, project_id, /*reprocess=*/true); !r)
    return failed("Failed to tag transcript to project: ", r.error());
  return {};
}

}  // namespace

extern const CommandDescriptor cmd_list_projects =
    command<&list_projects>("list_projects", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_create_project =
    command<&create_project>("create_project", ExecutionKind::Async, {"state", "project"});
extern const CommandDescriptor cmd_update_project =
    command<&update_project>("update_project", ExecutionKind::Async, {"state", "project"});
extern const CommandDescriptor cmd_delete_project =
    command<&delete_project>("delete_project", ExecutionKind::Async, {"state", "project_id"});
extern const CommandDescriptor cmd_get_project_with_team =
    command<&get_project_with_team>("get_project_with_team", ExecutionKind::Async, {"state", "project_id"});
extern const CommandDescriptor cmd_set_project_team =
    command<&set_project_team>("set_project_team", ExecutionKind::Async, {"state", "project_id", "members"});
extern const CommandDescriptor cmd_sync_team_members_to_people =
    command<&sync_team_members_to_people>("sync_team_members_to_people", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_set_project_user_instructions = command<&set_project_user_instructions>(
    "set_project_user_instructions", ExecutionKind::Async, {"state", "app", "project_id", "user_instructions"});
extern const CommandDescriptor cmd_tag_transcript_to_project = command<&tag_transcript_to_project>(
    "tag_transcript_to_project", ExecutionKind::Async, {"state", "doc_id", "project_id"});

}  // namespace parvix::desktop::commands
