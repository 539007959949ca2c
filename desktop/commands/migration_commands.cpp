// The migrations view: the status list, one migration's text, the history of
// maintenance runs, and the four actions, each framed by a run row.
#include <algorithm>
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/seeds.hpp"

namespace parvix::desktop::commands {

namespace {

struct RunResultDto {
  bool success = false;
  std::int64_t duration_ms = 0;
  std::vector<std::int64_t> applied;
  std::optional<std::string> error;
  void write_json(json::ObjectWriter& w) const {
    w.field("success", success).field("duration_ms", duration_ms).field("applied", applied).field("error", error);
  }
};

struct MigrationRunRecord {
  std::int64_t id = 0;
  std::string target, target_kind, action, started_at;
  std::optional<std::string> completed_at;
  std::optional<std::int64_t> duration_ms;
  bool success = false;
  std::optional<std::string> error_message, app_version, triggered_by;
  void write_json(json::ObjectWriter& w) const {
    w.field("id", id)
        .field("target", target)
        .field("target_kind", target_kind)
        .field("action", action)
        .field("started_at", started_at)
        .field("completed_at", completed_at)
        .field("duration_ms", duration_ms)
        .field("success", success)
        .field("error_message", error_message)
        .field("app_version", app_version)
        .field("triggered_by", triggered_by);
  }
};

const std::string kConfirmText = "Single-migration runs are a recovery-only action and must be confirmed";

// What the work of one action reports.
struct WorkDone {
  std::vector<std::int64_t> applied;
  std::optional<std::int64_t> duration_ms;  // the work's own time, when it has one
};
using Work = std::function<store::StoreResult<WorkDone>(const store::ValidatedStore&)>;

// Records the run, does the work and completes the run, all under the action lock.
CommandResult<RunResultDto> run_action(StoreState& state, std::string_view target, std::string_view target_kind,
                                       std::string_view action, const Work& work) {
  std::lock_guard lock(state.action_lock);
  const auto& s = state.store;
  const auto started = s.clock().steady_now();
  auto id = s.record_migration_run(target, target_kind, action, app_config().version, std::nullopt);
  if (!id) return command_error(id.error().message);

  auto done = work(s);
  RunResultDto out;
  out.duration_ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(s.clock().steady_now() - started).count());
  if (done) {
    out.success = true;
    out.applied = std::move(done->applied);
    if (done->duration_ms) out.duration_ms = *done->duration_ms;
  } else {
    out.error = done.error().message;
  }
  auto completed = s.complete_migration_run(*id, out.duration_ms, out.success, out.error);
  if (!completed && out.success) return command_error(completed.error().message);
  return out;
}

CommandResult<RunResultDto> run_seed(StoreState& state, std::string_view seed_key,
                                     store::StoreResult<void> (*seed)(const store::ValidatedStore&)) {
  return run_action(state, seed_key, "seed", "reseed", [seed](const store::ValidatedStore& s) -> store::StoreResult<WorkDone> {
    PARVIX_TRY(seed(s));
    return WorkDone{};
  });
}

CommandResult<std::vector<store::MigrationStatusEntry>> migrations_list(State<StoreState> state) {
  auto list = state->store.list_migrations_combined(state->migrations);
  if (!list) return command_error(list.error().message);
  return std::move(*list);
}

CommandResult<store::MigrationSqlPreview> migrations_get_sql(State<StoreState> state, std::int64_t version) {
  std::span<const store::EmbeddedMigration> list = state->migrations;
  if (list.empty()) list = store::embedded_migrations();
  auto it = std::ranges::find(list, version, &store::EmbeddedMigration::version);
  if (it == list.end()) return command_error(fmt::format("No embedded migration with version {}", version));
  store::MigrationSqlPreview p;
  p.version = it->version;
  p.description = it->description;
  if (!it->file_name.empty()) p.filename = it->file_name;
  p.modified_at = store::rfc3339_seconds(it->modified_at);
  p.sql = std::string(it->sql);
  return p;
}

CommandResult<std::vector<MigrationRunRecord>> migrations_run_history(State<StoreState> state,
                                                                      std::optional<std::int64_t> limit) {
  const auto& s = state->store;
  if (auto r = s.ensure_app_migration_runs_table(); !r) return command_error(r.error().message);
  const std::int64_t rows = limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 50;
  auto conn = s.acquire();
  if (!conn) return command_error(conn.error().message);
  auto st = (*conn)->prepare(
      "SELECT id, target, target_kind, action, started_at, completed_at, duration_ms, success, error_message, "
      "app_version, triggered_by FROM app_migration_runs ORDER BY started_at DESC LIMIT ?",
      rows);
  if (!st) return command_error(st.error().message);
  std::vector<MigrationRunRecord> out;
  auto each = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
    MigrationRunRecord r;
    r.id = PARVIX_TRY(row.get<std::int64_t>("id"));
    r.target = PARVIX_TRY(row.get<std::string>("target"));
    r.target_kind = PARVIX_TRY(row.get<std::string>("target_kind"));
    r.action = PARVIX_TRY(row.get<std::string>("action"));
    r.started_at = PARVIX_TRY(row.get<std::string>("started_at"));
    r.completed_at = row.get_or<std::optional<std::string>>("completed_at", std::nullopt);
    r.duration_ms = row.get_or<std::optional<std::int64_t>>("duration_ms", std::nullopt);
    r.success = row.get_or<std::int64_t>("success", 0) != 0;
    r.error_message = row.get_or<std::optional<std::string>>("error_message", std::nullopt);
    r.app_version = row.get_or<std::optional<std::string>>("app_version", std::nullopt);
    r.triggered_by = row.get_or<std::optional<std::string>>("triggered_by", std::nullopt);
    out.push_back(std::move(r));
    return {};
  });
  if (!each) return command_error(each.error().message);
  return out;
}

CommandResult<RunResultDto> migrations_run_all(State<StoreState> state) {
  auto list = state->migrations;
  return run_action(*state, "all", "all_pending", "run", [list](const store::ValidatedStore& s) -> store::StoreResult<WorkDone> {
    auto run = PARVIX_TRY(s.run_pending_migrations(list));
    return WorkDone{std::move(run.applied), run.runner_ms};
  });
}

CommandResult<RunResultDto> migrations_run_single(State<StoreState> state, std::int64_t version, bool confirm_danger,
                                                  std::optional<bool> force) {
  if (!confirm_danger) return command_error(kConfirmText);
  const bool forced = force.value_or(false);
  auto list = state->migrations;
  return run_action(*state, std::to_string(version), forced ? "single_migration_force" : "single_migration", "run",
                    [=](const store::ValidatedStore& s) -> store::StoreResult<WorkDone> {
                      PARVIX_TRY(s.run_single_migration(version, forced, list));
                      return WorkDone{{version}, std::nullopt};
                    });
}

CommandResult<RunResultDto> migrations_reseed_actionable_prompts(State<StoreState> state) {
  return run_seed(*state, "seed:actionable_prompts", &store::reseed_actionable_prompt_examples);
}

CommandResult<RunResultDto> migrations_reseed_project_type_prompts(State<StoreState> state) {
  return run_seed(*state, "seed:project_type_prompts", &store::reseed_project_type_prompts);
}

}  // namespace

extern const CommandDescriptor cmd_migrations_list =
    command<&migrations_list>("migrations_list", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_migrations_get_sql =
    command<&migrations_get_sql>("migrations_get_sql", ExecutionKind::Async, {"state", "version"});
extern const CommandDescriptor cmd_migrations_run_history =
    command<&migrations_run_history>("migrations_run_history", ExecutionKind::Async, {"state", "limit"});
extern const CommandDescriptor cmd_migrations_run_all =
    command<&migrations_run_all>("migrations_run_all", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_migrations_run_single = command<&migrations_run_single>(
    "migrations_run_single", ExecutionKind::Async, {"state", "version", "confirm_danger", "force"});
extern const CommandDescriptor cmd_migrations_reseed_actionable_prompts = command<&migrations_reseed_actionable_prompts>(
    "migrations_reseed_actionable_prompts", ExecutionKind::Async, {"state"});
extern const CommandDescriptor cmd_migrations_reseed_project_type_prompts =
    command<&migrations_reseed_project_type_prompts>("migrations_reseed_project_type_prompts", ExecutionKind::Async,
                                                     {"state"});

}  // namespace parvix::desktop::commands
