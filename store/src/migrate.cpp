// The order in which a database is brought up to date at every start.
#include <spdlog/spdlog.h>

#include "parvix/store/data_repairs.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/store/telemetry_sink.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

StoreResult<void> ValidatedStore::migrate(const MigrationRunOptions& options) const {
  auto r = migrate_steps(options);
  // A file that cannot be written says which file it is.
  if (!r && is_open_or_write_error(r.error())) return store_fail(with_database_path(std::move(r.error()), pool_->file()));
  return r;
}

StoreResult<void> ValidatedStore::migrate_steps(const MigrationRunOptions& options) const {
  // 1. The run log of one-time jobs. Stops.
  if (auto r = ensure_app_migration_runs_table(); !r) return r;

  // 2. The embedded schema migrations. Stops.
  {
    auto conn = acquire();
    if (!conn) return std::unexpected(conn.error());
    if (auto r = apply_migrations(**conn, options); !r) return r;
  }

  // 3. The code-side schema guard. Stops.
  if (auto r = ensure_p1_enrichment_schema(*this); !r) return r;

  // 4. The example prompt rules ("actionable_prompt_examples_v8"). Stops.
  if (auto r = seed_actionable_prompt_examples(*this); !r) return r;

  // 5. The built-in project-type prompts ("project_type_prompt_seeds_v3"). Stops.
  if (auto r = seed_project_type_prompts(*this); !r) return r;

  // 6-11. The data repairs (data_repairs.hpp). The first two stop on failure.
  if (auto r = run_data_repairs(*this); !r) return r;

  // 12. Telemetry rows found in the main file move to the side file. Passes.
  auto moved = telemetry_sink::relocate_from_main(*pool_, *telemetry_pool_);
  if (!moved) {
    spdlog::warn("telemetry: could not move existing rows; they stay in the main database error={}",
                 moved.error().text());
  } else if (*moved > 0) {
    spdlog::info("telemetry: moved existing rows into the telemetry file moved={}", *moved);
  }
  return {};
}

}  // namespace parvix::store
