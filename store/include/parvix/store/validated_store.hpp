#pragma once
// The store handle both programs open on the one database file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/migrations.hpp"
#include "parvix/store/pool.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

namespace sync {
struct SyncEvent;  // a node or edge change for the sync document

// The sending end of the channel into the sync document.
class SyncSender {
 public:
  virtual ~SyncSender() = default;
  virtual void send(const SyncEvent& event) = 0;
};
}  // namespace sync

// Lets one initialiser run at a time until one succeeds; a failure leaves it
// unset so that the next caller tries again.
class OnceCell {
 public:
  StoreResult<void> get_or_try_init(const std::function<StoreResult<void>()>& init);
  bool is_set() const;

 private:
  mutable std::mutex mu_;
  bool set_ = false;
};

// The performance pragmas every new connection gets, in order; the first
// failure ends the step.
StoreResult<void> apply_perf_pragmas(Connection& conn);

// `e` with the database file named in its display text, and the reason when the
// file or its folder is read-only, for failures to open or write the file.
StoreError with_database_path(StoreError e, const std::filesystem::path& path);
// True for an error that says the file could not be opened or written.
bool is_open_or_write_error(const StoreError& e);

// Pool settings of the main database for `path` (read-write, created when missing).
PoolOptions main_pool_options(const std::filesystem::path& path, std::chrono::seconds busy_timeout);

class ValidatedStore {
 public:
  // Opens the main database with db_busy_timeout(). Never migrates. A path that
  // exists and is not a regular file (a device, a folder) is refused before
  // SQLite sees it, so nothing is created beside it.
  static StoreResult<ValidatedStore> connect(const std::filesystem::path& path);
  static StoreResult<ValidatedStore> connect_with_busy_timeout(const std::filesystem::path& path,
                                                              std::chrono::seconds busy_timeout);
  // Wraps a pool the caller opened: no folder, pragma, extension or migration.
  static ValidatedStore from_pool(std::shared_ptr<Pool> pool);

  // A second handle sharing everything. (Copies share too.)
  ValidatedStore clone() const { return *this; }
  // A handle sharing everything that reads the time from `clock`.
  ValidatedStore with_clock(const core::Clock& clock) const;

  const std::shared_ptr<Pool>& pool() const { return pool_; }
  const std::shared_ptr<Pool>& telemetry_pool() const { return telemetry_pool_; }
  StoreResult<PooledConnection> acquire() const { return pool_->acquire(); }
  const core::Clock& clock() const { return *clock_; }

  void set_sync_sender(std::shared_ptr<sync::SyncSender> sender) const;
  std::shared_ptr<sync::SyncSender> sync_sender() const;
  OnceCell& prompt_schema_once() const { return *prompt_schema_once_; }

  // ---- schema migrations
  // Brings the database up to date; see migrate.cpp for the order of steps.
  StoreResult<void> migrate() const { return migrate(MigrationRunOptions{}); }
  StoreResult<void> migrate(const MigrationRunOptions& options) const;
  static std::vector<KnownMigration> list_known_migrations() { return known_migrations(); }
  StoreResult<std::vector<AppliedMigration>> list_applied_migrations() const;
  // The status of every migration of `list` (the embedded list when empty)
  // and of every stored row the list lacks.
  StoreResult<std::vector<MigrationStatusEntry>> list_migrations_combined(
      std::span<const EmbeddedMigration> list = {}) const;

  // Runs one migration of `list` again (a recovery action): its statements one
  // by one in one transaction with its bookkeeping row, so that it is recorded
  // only when it is wholly applied. A statement adding a column that already
  // exists is passed over. Refuses an applied migration unless `force`.
  StoreResult<void> run_single_migration(std::int64_t version, bool force,
                                         std::span<const EmbeddedMigration> list = {}) const;
  struct PendingMigrationsRun {
    std::vector<std::int64_t> applied;  // ascending
    std::int64_t runner_ms = 0;
  };
  // Applies every pending migration of `list`; stored versions it lacks are
  // left alone.
  StoreResult<PendingMigrationsRun> run_pending_migrations(std::span<const EmbeddedMigration> list = {}) const;
  static std::optional<MigrationSqlPreview> migration_sql_preview(std::int64_t version) {
    return sql_preview_of(version);
  }

  // ---- run log of one-time jobs and migration actions (app_migration_runs)
  StoreResult<void> ensure_app_migration_runs_table() const;
  StoreResult<bool> app_migration_run_exists(std::string_view target) const;
  StoreResult<void> record_app_migration_run(std::string_view target, std::string_view action) const;
  StoreResult<std::int64_t> record_migration_run(std::string_view target, std::string_view target_kind,
                                                 std::string_view action,
                                                 const std::optional<std::string>& app_version,
                                                 const std::optional<std::string>& triggered_by) const;
  StoreResult<void> complete_migration_run(std::int64_t id, std::int64_t duration_ms, bool success,
                                           const std::optional<std::string>& error_message) const;

  // Runs a one-time job gated by a success row of `target`. The table must be
  // ensurable (else the error is returned). When the marker exists the job is
  // skipped. When the job fails, no marker is written: the failure is logged
  // as a warning and the job runs again at the next start.
  StoreResult<void> run_one_time_job(std::string_view target, std::string_view action,
                                     const std::function<StoreResult<void>()>& job) const;

  // Rows left "running" by a process that ended; the number of rows changed.
  StoreResult<std::uint64_t> reap_orphan_pipeline_runs() const;
  StoreResult<std::uint64_t> reap_orphan_sync_runs() const;

  // Deletes every row of `table` inside the caller's transaction; a missing
  // table is skipped.
  static StoreResult<void> delete_table_rows_in_tx(Transaction& tx, TableName table);

 private:
  ValidatedStore() = default;
  StoreResult<void> migrate_steps(const MigrationRunOptions& options) const;

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<Pool> telemetry_pool_;
  struct SyncSlot {
    mutable std::shared_mutex mu;
    std::shared_ptr<sync::SyncSender> sender;
  };
  std::shared_ptr<SyncSlot> sync_slot_;
  std::shared_ptr<OnceCell> prompt_schema_once_;
  const core::Clock* clock_ = &core::system_clock();
};

// The query-only handle for reads that must never take the write lock.
class ReadOnlyStore {
 public:
  // Opens the file read-only; a missing file is an error and nothing is created.
  static StoreResult<std::shared_ptr<ReadOnlyStore>> connect_readonly(const std::filesystem::path& path);

  // The project's type; "Project" when no project has the id. A stored JSON
  // string is returned without its quotation marks.
  StoreResult<std::string> get_project_type(std::int64_t project_id) const;

  const std::shared_ptr<Pool>& pool() const { return pool_; }

 private:
  std::shared_ptr<Pool> pool_;
};

// RFC 3339 in UTC with "+00:00" and fractional seconds as needed (none, or 3,
// 6 or 9 digits).
std::string rfc3339_now(const core::Clock& clock);

}  // namespace parvix::store
