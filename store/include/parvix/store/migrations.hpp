#pragma once
// The embedded schema migrations, their bookkeeping table and the status list.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

// One row per applied migration.
inline constexpr std::string_view kMigrationsTable = "schema_migrations";

// One migration as embedded at build time from store/migrations.
struct EmbeddedMigration {
  std::int64_t version = 0;
  std::string description;  // lower-case words separated by single blanks
  std::string_view sql;     // the file's bytes
  std::array<std::uint8_t, 48> checksum{};  // SHA-384 of `sql`
  std::string file_name;    // <version>_<description with underscores>.sql
  std::int64_t modified_at = 0;  // the file's time at build, Unix seconds; 0 for none
};

// All embedded migrations in ascending version order.
const std::vector<EmbeddedMigration>& embedded_migrations();
const EmbeddedMigration* find_embedded_migration(std::int64_t version);

struct KnownMigration {
  static constexpr std::string_view json_name = "KnownMigration";
  std::int64_t version = 0;
  std::string description;
  std::string checksum_hex;
  std::optional<std::string> filename;
  std::optional<std::string> modified_at;  // RFC 3339, UTC, "+00:00"
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

struct AppliedMigration {
  static constexpr std::string_view json_name = "AppliedMigration";
  std::int64_t version = 0;
  std::string description;
  std::string installed_on;
  bool success = false;
  std::int64_t execution_time = 0;  // nanoseconds
  std::string checksum_hex;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

struct MigrationStatusEntry {
  static constexpr std::string_view json_name = "MigrationStatusEntry";
  std::int64_t version = 0;
  std::string description;
  std::string state;  // "applied", "pending", "failed", "checksum_mismatch", "orphan_applied"
  std::optional<std::string> installed_on;
  std::optional<std::int64_t> execution_time_ns;
  std::optional<std::string> applied_checksum_hex;
  std::string known_checksum_hex;
  std::optional<std::string> filename;
  std::optional<std::string> modified_at;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

struct MigrationSqlPreview {
  static constexpr std::string_view json_name = "MigrationSqlPreview";
  std::int64_t version = 0;
  std::string description;
  std::optional<std::string> filename;
  std::optional<std::string> modified_at;
  std::string sql;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

// Applies, on this connection, every embedded migration the bookkeeping table
// lacks, each in its own BEGIN IMMEDIATE transaction together with its row.
// A second program migrating the same file at the same time waits for the
// write lock, sees the row the first one wrote, and goes on.
StoreResult<void> apply_embedded_migrations(Connection& conn);

// How one run of the migration runner goes.
struct MigrationRunOptions {
  // The list to apply, in ascending version; the embedded list when empty.
  std::span<const EmbeddedMigration> migrations;
  // Refuse a database whose bookkeeping table holds a successful version the
  // list lacks (written by a newer program), before anything is applied.
  bool refuse_unknown_applied = false;
};
StoreResult<void> apply_migrations(Connection& conn, const MigrationRunOptions& options);

// The bookkeeping table, created when missing.
StoreResult<void> ensure_migrations_table(Connection& conn);

// The applied rows, ordered by version; empty when the table does not exist.
StoreResult<std::vector<AppliedMigration>> read_applied_migrations(Connection& conn);

std::vector<KnownMigration> known_migrations();
std::vector<KnownMigration> known_migrations_of(std::span<const EmbeddedMigration> list);
std::vector<MigrationStatusEntry> combine_migration_status(const std::vector<KnownMigration>& known,
                                                           const std::vector<AppliedMigration>& applied);
std::optional<MigrationSqlPreview> sql_preview_of(std::int64_t version);

// The version named by an error for an applied version the list lacks
// ("migration V was previously applied but is missing in the resolved
// migrations"), as text; none when absent or blank.
std::optional<std::string> extract_missing_migration_version(const StoreError& e);

// The version named by a checksum-mismatch error, else none.
std::optional<std::int64_t> migration_checksum_mismatch_version(const StoreError& e);

// Unix seconds as RFC 3339 in UTC with "+00:00" and no fraction; none for 0
// or a time out of range.
std::optional<std::string> rfc3339_seconds(std::int64_t unix_seconds);

}  // namespace parvix::store
