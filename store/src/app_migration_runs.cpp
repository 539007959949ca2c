// The run log of one-time jobs and migration actions, the reapers of runs a
// previous process left "running", and the per-table delete of a data wipe.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace {
constexpr std::string_view kAppVersion = "0.1.0";

std::int64_t unix_now(const core::Clock& clock) { return std::max<std::int64_t>(0, clock.unix_seconds()); }
}  // namespace

StoreResult<void> ValidatedStore::ensure_app_migration_runs_table() const {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto t = (*conn)->execute(
      "CREATE TABLE IF NOT EXISTS app_migration_runs (\n"
      "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "    target TEXT NOT NULL,\n"
      "    target_kind TEXT NOT NULL,\n"
      "    action TEXT NOT NULL,\n"
      "    started_at TEXT NOT NULL,\n"
      "    completed_at TEXT,\n"
      "    duration_ms INTEGER,\n"
      "    success INTEGER NOT NULL DEFAULT 0,\n"
      "    error_message TEXT,\n"
      "    app_version TEXT,\n"
      "    triggered_by TEXT\n"
      ")");
  if (!t) return std::unexpected(t.error());
  auto i = (*conn)->execute(
      "CREATE INDEX IF NOT EXISTS idx_app_migration_runs_started_at ON app_migration_runs(started_at DESC)");
  if (!i) return std::unexpected(i.error());
  return {};
}

StoreResult<bool> ValidatedStore::app_migration_run_exists(std::string_view target) const {
  if (auto r = ensure_app_migration_runs_table(); !r) return std::unexpected(r.error());
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto n = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM app_migration_runs WHERE target = ? AND success = 1", target);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

StoreResult<void> ValidatedStore::record_app_migration_run(std::string_view target, std::string_view action) const {
  if (auto r = ensure_app_migration_runs_table(); !r) return r;
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto now = rfc3339_now(clock());
  auto r = (*conn)->execute(
      "INSERT INTO app_migration_runs (target, target_kind, action, started_at, completed_at, success, "
      "app_version, triggered_by) VALUES (?, 'data', ?, ?, ?, 1, ?, 'startup')",
      target, action, now, now, kAppVersion);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::int64_t> ValidatedStore::record_migration_run(std::string_view target, std::string_view target_kind,
                                                               std::string_view action,
                                                               const std::optional<std::string>& app_version,
                                                               const std::optional<std::string>& triggered_by) const {
  if (auto r = ensure_app_migration_runs_table(); !r) return std::unexpected(r.error());
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto id = (*conn)->query_one<std::int64_t>(
      "INSERT INTO app_migration_runs (target, target_kind, action, started_at, app_version, triggered_by) "
      "VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
      target, target_kind, action, rfc3339_now(clock()), app_version, triggered_by);
  if (!id) return std::unexpected(id.error());
  return *id;
}

StoreResult<void> ValidatedStore::complete_migration_run(std::int64_t id, std::int64_t duration_ms, bool success,
                                                         const std::optional<std::string>& error_message) const {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "UPDATE app_migration_runs SET completed_at = ?, duration_ms = ?, success = ?, error_message = ? WHERE id = ?",
      rfc3339_now(clock()), duration_ms, success, error_message, id);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<void> ValidatedStore::run_one_time_job(std::string_view target, std::string_view action,
                                                   const std::function<StoreResult<void>()>& job) const {
  if (auto r = ensure_app_migration_runs_table(); !r) return r;
  auto done = app_migration_run_exists(target);
  if (done && *done) return {};
  if (auto r = job(); !r) {
    spdlog::warn("{}: failed; it runs again at the next start error={}", target, r.error().text());
    return {};
  }
  if (auto r = record_app_migration_run(target, action); !r)
    spdlog::warn("{}: could not record its completion; it runs again at the next start error={}", target,
                 r.error().text());
  return {};
}

StoreResult<std::uint64_t> ValidatedStore::reap_orphan_pipeline_runs() const {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  auto n = (*conn)->execute(
      "UPDATE pipeline_runs SET status = 'canceled', finished_at = ?, "
      "error = 'Daemon restarted while pipeline was running' WHERE status = 'running'",
      unix_now(clock()));
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint64_t>(*n);
}

StoreResult<std::uint64_t> ValidatedStore::reap_orphan_sync_runs() const {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  const auto now = unix_now(clock());
  auto n = (*conn)->execute(
      "UPDATE sync_runs SET status = 'failed', completed_at = ?1, "
      "duration_ms = MAX(0, (?1 - started_at) * 1000), "
      "error_message = 'Interrupted — app closed while sync was running' WHERE status = 'running'",
      now);
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint64_t>(*n);
}

StoreResult<void> ValidatedStore::delete_table_rows_in_tx(Transaction& tx, TableName table) {
  auto r = tx->execute("DELETE FROM " + table.quoted());
  if (r) return {};
  if (r.error().db && r.error().db->is_database() && r.error().cause.find("no such table") != std::string::npos) {
    spdlog::debug("Skipping delete for missing table during maintenance table={}", table.view());
    return {};
  }
  return std::unexpected(r.error());
}

}  // namespace parvix::store

