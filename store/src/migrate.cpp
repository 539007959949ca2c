// The order in which a database is brought up to date at every start.
#include <spdlog/spdlog.h>

#include "parvix/store/telemetry_sink.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

StoreResult<void> ValidatedStore::migrate() const {
  // 1. The run log of one-time jobs. Stops.
  if (auto r = ensure_app_migration_runs_table(); !r) return r;

  // 2. The embedded schema migrations. Stops.
  {
    auto conn = acquire();
    if (!conn) return std::unexpected(conn.error());
    if (auto r = apply_embedded_migrations(**conn); !r) return r;
  }

  // 3-11. The code-side schema guard, the built-in seeds and the one-time data
  // repairs come here, in that order, together with the schema they touch.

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
