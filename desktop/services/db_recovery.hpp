#pragma once
// How parvix-ui opens its database at start-up and keeps the user's data
// through failed upgrades: recovery, backups and their restore, the carry-over
// of connections and settings, re-creation, and the shared read-only store.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::desktop::db_recovery {

namespace fs = std::filesystem;

// What the start-up recovery works with. The defaults are the program's own;
// tests swap the migration list, the sleeper and the clock.
struct RecoveryEnv {
  std::span<const store::EmbeddedMigration> migrations;  // the embedded list when empty
  core::Sleeper* sleeper = &core::real_sleeper();
  const core::Clock* clock = &core::system_clock();
  std::optional<std::chrono::seconds> busy_timeout;  // db_busy_timeout() when none
  // Every "[DB] …" line; standard error by default.
  std::function<void(const std::string&)> report_line;
  // Called at named points of a restore ("restore:copied", "restore:live-moved",
  // "restore:moved-in"); lets a test stop the process there.
  std::function<void(std::string_view)> checkpoint;
  // Moves one file of a database set aside without replacing anything; a
  // rename that refuses an existing name by default.
  std::function<std::expected<void, std::string>(const fs::path&, const fs::path&)> move_file;
  // Ends the program when even a fresh database cannot be made.
  std::function<void(const std::string&)> fatal;
};
const RecoveryEnv& default_env();

// ---- the start-up notice
// Stores the text unless a notice was set already in this run.
void set_startup_notice(std::string text);
std::optional<std::string> startup_notice();
namespace detail {
void reset_startup_notice_for_tests();
}

// ---- how much user data a database holds
struct DataCounts {
  std::int64_t projects = 0;
  std::int64_t companies = 0;
  std::uint32_t emails = 0;
  std::uint32_t transcripts = 0;
  // A count failed for a reason other than a missing table; the data is
  // unknown rather than absent.
  bool unreadable = false;
  std::int64_t total() const { return projects + companies + std::int64_t{emails} + std::int64_t{transcripts}; }
  std::string describe() const;
};
DataCounts data_counts(const store::ValidatedStore& store);
// True when the counts are not all 0, when one could not be read, or when the
// file is 64 MiB or more.
bool store_is_populated(const store::ValidatedStore& store, const fs::path& db_path);
inline constexpr std::uintmax_t kPopulatedFileSize = 64ull * 1024 * 1024;

// ---- switches and error tests
// PARVIX_DB_RECOVERY: off only for "0", "off" or "false" (trimmed, any case).
bool recovery_enabled();
using store::extract_missing_migration_version;
using store::is_locked_error;

// ---- the migration step
struct MigrationOutcome {
  store::StoreResult<void> result;
  std::vector<std::int64_t> repaired_versions;
  bool locked = false;
};
inline constexpr std::chrono::milliseconds kLockWaits[] = {std::chrono::milliseconds(2000),
                                                          std::chrono::milliseconds(4000),
                                                          std::chrono::milliseconds(8000)};
MigrationOutcome migrate_with_repair(const store::ValidatedStore& store, const RecoveryEnv& env = default_env());

// Opens the database at start-up and always hands back an open store (or ends
// the program when not even a fresh database can be made).
store::ValidatedStore connect_store_with_recovery(const fs::path& db_path, const RecoveryEnv& env = default_env());

// True when this process holds the database's program lock (taken by
// connect_store_with_recovery): only then may start-up repair the database or
// close runs a previous session left open.
bool holds_instance_lock(const fs::path& db_path);

// Whether start-up may close the pipeline and sync runs left "running": only
// when this process holds the program lock and no other live process (the
// daemon) holds the pipeline lease, whose runs those rows may be.
bool may_reap_orphan_runs(const store::ValidatedStore& store, const fs::path& db_path);

// ---- backups
struct BackupCandidate {
  fs::path path;
  std::optional<fs::path> wal;
  std::uint64_t ts = 0;
};
struct RestoreOutcome {
  fs::path restored_from;
  fs::path replaced_live;
  DataCounts backup_counts;
  DataCounts live;
};

std::vector<BackupCandidate> list_backups(const fs::path& db_path);
void retire_backup(const BackupCandidate& candidate, std::string_view suffix);
std::expected<void, std::string> rename_db_set(const fs::path& from, const fs::path& to);
void remove_db_set(const fs::path& path);
std::expected<void, std::string> rename_retrying(const fs::path& from, const fs::path& to);
fs::path sidecar(const fs::path& path, std::string_view suffix);
std::optional<RestoreOutcome> try_restore_from_backup(const fs::path& db_path, const RecoveryEnv& env = default_env());
// Completes or undoes a restore that a previous run left half-way.
void finish_interrupted_restore(const fs::path& db_path);

// ---- carry-over of connections and settings
inline constexpr std::string_view kSalvageTables[] = {"connector_configs", "sent_domain_allowlist", "settings"};
using SalvageResult = std::vector<std::pair<std::string, std::uint64_t>>;
store::StoreResult<std::vector<std::string>> table_columns(store::Connection& conn, std::string_view schema,
                                                           std::string_view table);
store::StoreResult<SalvageResult> salvage_config_tables(const store::ValidatedStore& store, const fs::path& source);
std::string describe(const SalvageResult& copied);

// ---- re-creation
// Moves the database set aside under backup names that no earlier backup has.
// The backup path of the main file, or the reason it could not be moved (none
// when there was no file).
struct BackupMove {
  std::optional<fs::path> backup;
  std::optional<std::string> main_not_moved;
};
BackupMove backup_db_files(const fs::path& db_path, const RecoveryEnv& env = default_env());
std::expected<void, std::string> retry_remove_or_rename(const fs::path& from, const fs::path& to,
                                                        const RecoveryEnv& env = default_env());
inline constexpr std::chrono::milliseconds kMoveWaits[] = {
    std::chrono::milliseconds(0),   std::chrono::milliseconds(50),  std::chrono::milliseconds(150),
    std::chrono::milliseconds(400), std::chrono::milliseconds(900), std::chrono::milliseconds(1500)};

// A fresh, migrated database at db_path, the old set moved aside first.
struct Recreated {
  store::ValidatedStore store;
  std::optional<fs::path> backup;
};
// Fails when the old file could not be moved aside (the caller keeps it). Ends
// the program through env.fatal when the fresh one cannot be opened or migrated.
std::expected<Recreated, std::string> recreate_store(const fs::path& db_path, const RecoveryEnv& env = default_env());

// ---- the shared read-only store on the database start-up opened
std::expected<std::shared_ptr<store::ReadOnlyStore>, std::string> get_readonly_store();
// The database path start-up opened; set by connect_store_with_recovery.
void set_readonly_store_path(fs::path path);

// Opens a store as start-up does, with the environment's busy time-out.
store::StoreResult<store::ValidatedStore> connect_with(const fs::path& path, const RecoveryEnv& env);

}  // namespace parvix::desktop::db_recovery
