#include "parvix/store/migrations.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "embedded_migration_files.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"
#include "time_text.hpp"

namespace parvix::store {

namespace {

std::vector<EmbeddedMigration> build_embedded() {
  std::vector<EmbeddedMigration> out;
  for (const auto& f : detail::embedded_migration_files()) {
    std::string_view name(f.file_name);
    EmbeddedMigration m;
    std::from_chars(name.data(), name.data() + 14, m.version);
    std::string description(name.substr(15, name.size() - 15 - 4));  // after "_", before ".sql"
    std::ranges::replace(description, '_', ' ');
    m.description = std::move(description);
    m.sql = std::string_view(f.sql, f.sql_size);
    m.checksum = core::sha384(m.sql);
    m.file_name = std::string(name);
    m.modified_at = f.modified_at;
    out.push_back(std::move(m));
  }
  std::ranges::sort(out, {}, &EmbeddedMigration::version);
  return out;
}

std::string hex_of(const Blob& bytes) {
  return core::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// "while executing migrations: " followed by the database error.
std::unexpected<StoreError> execute_error(const StoreError& e) {
  return std::unexpected(StoreError::from_migrate("while executing migrations: " + e.cause, e.db));
}

std::unexpected<StoreError> mismatch_error(std::int64_t version) {
  return std::unexpected(
      StoreError::from_migrate(fmt::format("migration {} was previously applied but has been modified", version)));
}

std::unexpected<StoreError> missing_error(std::int64_t version) {
  return std::unexpected(StoreError::from_migrate(
      fmt::format("migration {} was previously applied but is missing in the resolved migrations", version)));
}

std::unexpected<StoreError> dirty_error(std::int64_t version) {
  return std::unexpected(StoreError::from_migrate(fmt::format(
      "migration {} is partially applied; fix and remove row from `{}` table", version, kMigrationsTable)));
}

const std::string& create_table_sql() {
  static const std::string sql = fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ")",
      kMigrationsTable);
  return sql;
}

// Applies one pending migration under the write lock. When another program
// applied it meanwhile, its stored row is checked instead.
StoreResult<void> apply_one(Connection& conn, const EmbeddedMigration& m) {
  const auto& clock = core::system_clock();
  auto started = clock.steady_now();
  auto tx = Transaction::begin(conn, TxMode::Immediate);
  if (!tx) return execute_error(tx.error());

  auto existing = conn.prepare(fmt::format("SELECT checksum, success FROM {} WHERE version = ?", kMigrationsTable), m.version);
  if (!existing) return execute_error(existing.error());
  auto found = existing->step();
  if (!found) return execute_error(found.error());
  if (*found) {
    auto checksum = existing->row().get_or<Blob>("checksum", {});
    bool success = existing->row().get_or<bool>("success", false);
    existing = Statement();
    tx->rollback();
    if (!success) return dirty_error(m.version);
    if (!std::ranges::equal(checksum, m.checksum)) return mismatch_error(m.version);
    return {};
  }
  existing = Statement();

  if (auto r = conn.execute_batch(m.sql); !r) return execute_error(r.error());
  auto ins = conn.execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                      "VALUES (?, ?, TRUE, ?, -1)",
                                      kMigrationsTable),
                          m.version, m.description, BlobRef(m.checksum));
  if (!ins) return execute_error(ins.error());
  if (auto c = tx->commit(); !c) return execute_error(c.error());

  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.steady_now() - started).count();
  auto upd = conn.execute(fmt::format("UPDATE {} SET execution_time = ? WHERE version = ?", kMigrationsTable),
                          static_cast<std::int64_t>(elapsed), m.version);
  if (!upd) return execute_error(upd.error());
  return {};
}

}  // namespace

const std::vector<EmbeddedMigration>& embedded_migrations() {
  static const std::vector<EmbeddedMigration> list = build_embedded();
  return list;
}

const EmbeddedMigration* find_embedded_migration(std::int64_t version) {
  const auto& list = embedded_migrations();
  auto it = std::ranges::lower_bound(list, version, {}, &EmbeddedMigration::version);
  return (it != list.end() && it->version == version) ? &*it : nullptr;
}

std::optional<std::string> rfc3339_seconds(std::int64_t unix_seconds) {
  if (unix_seconds == 0) return std::nullopt;
  return detail::rfc3339_utc(unix_seconds, 0);
}

StoreResult<void> ensure_migrations_table(Connection& conn) {
  if (auto r = conn.execute_batch(create_table_sql()); !r) return execute_error(r.error());
  return {};
}

StoreResult<void> apply_embedded_migrations(Connection& conn) { return apply_migrations(conn, {}); }

StoreResult<void> apply_migrations(Connection& conn, const MigrationRunOptions& options) {
  std::span<const EmbeddedMigration> list = options.migrations;
  if (list.empty()) list = embedded_migrations();
  if (auto r = ensure_migrations_table(conn); !r) return r;

  auto dirty = conn.query_optional<std::int64_t>(
      fmt::format("SELECT version FROM {} WHERE success = false ORDER BY version LIMIT 1", kMigrationsTable));
  if (!dirty) return execute_error(dirty.error());
  if (*dirty) return dirty_error(**dirty);

  std::map<std::int64_t, Blob> stored;
  {
    auto st = conn.prepare(fmt::format("SELECT version, checksum FROM {} ORDER BY version", kMigrationsTable));
    if (!st) return execute_error(st.error());
    auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
      auto v = row.get<std::int64_t>("version");
      if (!v) return std::unexpected(v.error());
      stored[*v] = row.get_or<Blob>("checksum", {});
      return {};
    });
    if (!r) return execute_error(r.error());
  }

  if (options.refuse_unknown_applied) {
    for (const auto& [version, checksum] : stored) {
      bool known = std::ranges::any_of(list, [&](const EmbeddedMigration& m) { return m.version == version; });
      if (!known) return missing_error(version);
    }
  }

  for (const auto& m : list) {
    if (auto it = stored.find(m.version); it != stored.end()) {
      if (!std::ranges::equal(it->second, m.checksum)) return mismatch_error(m.version);
      continue;
    }
    if (auto r = apply_one(conn, m); !r) return r;
  }
  return {};
}

StoreResult<std::vector<AppliedMigration>> read_applied_migrations(Connection& conn) {
  auto exists = conn.query_optional<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                                  kMigrationsTable);
  if (!exists) return std::unexpected(exists.error());
  std::vector<AppliedMigration> out;
  if (!*exists) return out;

  auto st = conn.prepare(fmt::format(
      "SELECT version, description, installed_on, success, execution_time, checksum FROM {} ORDER BY version",
      kMigrationsTable));
  if (!st) return std::unexpected(st.error());
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    AppliedMigration a;
    auto version = row.get<std::int64_t>("version");
    if (!version) return std::unexpected(version.error());
    auto description = row.get<std::string>("description");
    if (!description) return std::unexpected(description.error());
    a.version = *version;
    a.description = std::move(*description);
    a.installed_on = row.get_or<std::string>("installed_on", "");
    a.success = row.get_or<bool>("success", false);
    a.execution_time = row.get_or<std::int64_t>("execution_time", 0);
    a.checksum_hex = hex_of(row.get_or<Blob>("checksum", {}));
    out.push_back(std::move(a));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::vector<KnownMigration> known_migrations() { return known_migrations_of(embedded_migrations()); }

std::vector<KnownMigration> known_migrations_of(std::span<const EmbeddedMigration> list) {
  std::vector<KnownMigration> out;
  for (const auto& m : list) {
    KnownMigration k;
    k.version = m.version;
    k.description = m.description;
    k.checksum_hex = core::hex_encode(m.checksum);
    k.filename = m.file_name;
    k.modified_at = rfc3339_seconds(m.modified_at);
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<MigrationStatusEntry> combine_migration_status(const std::vector<KnownMigration>& known,
                                                           const std::vector<AppliedMigration>& applied) {
  std::map<std::int64_t, const AppliedMigration*> by_version;
  for (const auto& a : applied) by_version[a.version] = &a;

  std::vector<MigrationStatusEntry> out;
  for (const auto& k : known) {
    MigrationStatusEntry e;
    e.version = k.version;
    e.description = k.description;
    e.known_checksum_hex = k.checksum_hex;
    e.filename = k.filename;
    e.modified_at = k.modified_at;
    auto it = by_version.find(k.version);
    if (it == by_version.end()) {
      e.state = "pending";
    } else {
      const auto& a = *it->second;
      e.installed_on = a.installed_on;
      e.execution_time_ns = a.execution_time;
      e.applied_checksum_hex = a.checksum_hex;
      if (!a.success) e.state = "failed";
      else if (a.checksum_hex != k.checksum_hex) e.state = "checksum_mismatch";
      else e.state = "applied";
      by_version.erase(it);
    }
    out.push_back(std::move(e));
  }
  for (const auto& [version, a] : by_version) {
    MigrationStatusEntry e;
    e.version = version;
    e.description = a->description;
    e.state = "orphan_applied";
    e.installed_on = a->installed_on;
    e.execution_time_ns = a->execution_time;
    e.applied_checksum_hex = a->checksum_hex;
    out.push_back(std::move(e));
  }
  std::ranges::stable_sort(out, {}, &MigrationStatusEntry::version);
  return out;
}

std::optional<MigrationSqlPreview> sql_preview_of(std::int64_t version) {
  const auto* m = find_embedded_migration(version);
  if (!m) return std::nullopt;
  MigrationSqlPreview p;
  p.version = m->version;
  p.description = m->description;
  p.filename = m->file_name;
  p.modified_at = rfc3339_seconds(m->modified_at);
  p.sql = std::string(m->sql);
  return p;
}

std::optional<std::string> extract_missing_migration_version(const StoreError& e) {
  static constexpr std::string_view kHead = "migration ";
  static constexpr std::string_view kTail = " was previously applied but is missing in the resolved migrations";
  std::string_view text = e.message;
  auto head = text.find(kHead);
  if (head == std::string_view::npos) return std::nullopt;
  text.remove_prefix(head + kHead.size());
  auto tail = text.find(kTail);
  if (tail == std::string_view::npos) return std::nullopt;
  auto version = core::unicode::trim(text.substr(0, tail));
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

std::optional<std::int64_t> migration_checksum_mismatch_version(const StoreError& e) {
  static constexpr std::string_view kHead = "migration ";
  static constexpr std::string_view kTail = " was previously applied but has been modified";
  std::string_view text = e.message;
  auto head = text.find(kHead);
  if (head == std::string_view::npos) return std::nullopt;
  text.remove_prefix(head + kHead.size());
  auto tail = text.find(kTail);
  if (tail == std::string_view::npos) return std::nullopt;
  std::string_view digits = core::unicode::trim(text.substr(0, tail));
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// ---------------------------------------------------------------------------
// JSON forms

void KnownMigration::read_json(core::json::ObjectReader& r) {
  r.required("version", version)
      .required("description", description)
      .required("checksum_hex", checksum_hex)
      .optional("filename", filename)
      .optional("modified_at", modified_at);
}

void AppliedMigration::read_json(core::json::ObjectReader& r) {
  r.required("version", version)
      .required("description", description)
      .required("installed_on", installed_on)
      .required("success", success)
      .required("execution_time", execution_time)
      .required("checksum_hex", checksum_hex);
}

void MigrationStatusEntry::read_json(core::json::ObjectReader& r) {
  r.required("version", version)
      .required("description", description)
      .required("state", state)
      .optional("installed_on", installed_on)
      .optional("execution_time_ns", execution_time_ns)
      .optional("applied_checksum_hex", applied_checksum_hex)
      .required("known_checksum_hex", known_checksum_hex)
      .optional("filename", filename)
      .optional("modified_at", modified_at);
}

void MigrationSqlPreview::read_json(core::json::ObjectReader& r) {
  r.required("version", version)
      .required("description", description)
      .optional("filename", filename)
      .optional("modified_at", modified_at)
      .required("sql", sql);
}

void KnownMigration::write_json(core::json::ObjectWriter& w) const {
  w.field("version", version)
      .field("description", description)
      .field("checksum_hex", checksum_hex)
      .field("filename", filename)
      .field("modified_at", modified_at);
}

void AppliedMigration::write_json(core::json::ObjectWriter& w) const {
  w.field("version", version)
      .field("description", description)
      .field("installed_on", installed_on)
      .field("success", success)
      .field("execution_time", execution_time)
      .field("checksum_hex", checksum_hex);
}

void MigrationStatusEntry::write_json(core::json::ObjectWriter& w) const {
  w.field("version", version)
      .field("description", description)
      .field("state", state)
      .field("installed_on", installed_on)
      .field("execution_time_ns", execution_time_ns)
      .field("applied_checksum_hex", applied_checksum_hex)
      .field("known_checksum_hex", known_checksum_hex)
      .field("filename", filename)
      .field("modified_at", modified_at);
}

void MigrationSqlPreview::write_json(core::json::ObjectWriter& w) const {
  w.field("version", version)
      .field("description", description)
      .field("filename", filename)
      .field("modified_at", modified_at)
      .field("sql", sql);
}

}  // namespace parvix::store
