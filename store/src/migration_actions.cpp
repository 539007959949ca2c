// The maintenance runs of the migrations view: one migration again, or every
// pending one.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace {

const EmbeddedMigration* find_in(std::span<const EmbeddedMigration> list, std::int64_t version) {
  auto it = std::ranges::find(list, version, &EmbeddedMigration::version);
  return it == list.end() ? nullptr : &*it;
}

DbError last_error(sqlite3* db, int rc) {
  DbError e;
  e.kind = DbErrorKind::Database;
  e.code = sqlite3_extended_errcode(db);
  const char* msg = sqlite3_errmsg(db);
  e.message = msg ? msg : sqlite3_errstr(rc);
  return e;
}

// Runs the script's statements in order on `conn`. A statement that fails
// only because the column it adds is there already is passed over (the
// schema already has what it asks for); any other failure ends the run.
StoreResult<void> run_statements(Connection& conn, std::string_view sql, std::int64_t version) {
  const char* next = sql.data();
  const char* end = sql.data() + sql.size();
  while (next < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(conn.handle(), next, static_cast<int>(end - next), &stmt, &tail);
    if (rc != SQLITE_OK) {
      // ALTER TABLE … ADD COLUMN finds the duplicate while it is prepared; the
      // tail then points past that statement.
      DbError e = last_error(conn.handle(), rc);
      if (!is_duplicate_column_error(e) || !tail || tail <= next) return store_fail(StoreError(std::move(e)));
      spdlog::info("migration {}: column already present; statement passed over error={}", version, e.message);
      next = tail;
      continue;
    }
    next = tail ? tail : end;
    if (!stmt) continue;  // white space or a comment
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      DbError e = last_error(conn.handle(), rc);
      sqlite3_finalize(stmt);
      if (is_duplicate_column_error(e)) {
        spdlog::info("migration {}: column already present; statement passed over error={}", version, e.message);
        continue;
      }
      return store_fail(StoreError(std::move(e)));
    }
    sqlite3_finalize(stmt);
  }
  return {};
}

}  // namespace

StoreResult<void> ValidatedStore::run_single_migration(std::int64_t version, bool force,
                                                       std::span<const EmbeddedMigration> list) const {
  if (list.empty()) list = embedded_migrations();
  const EmbeddedMigration* m = find_in(list, version);
  if (!m) return store_fail(StoreError::other(fmt::format("No embedded migration with version {}", version)));

  auto conn = PARVIX_TRY(acquire());
  if (!force) {
    auto table = PARVIX_TRY(conn->query_optional<std::int64_t>(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", kMigrationsTable));
    if (table) {
      auto applied = PARVIX_TRY(conn->query_optional<std::int64_t>(
          fmt::format("SELECT 1 FROM {} WHERE version = ? AND success = 1", kMigrationsTable), version));
      if (applied)
        return store_fail(StoreError::other(
            fmt::format("Migration {} is already applied successfully \u2014 pass force=true to re-run", version)));
    }
  }
  PARVIX_TRY(ensure_migrations_table(*conn));

  const auto started = clock().steady_now();
  auto tx = PARVIX_TRY(Transaction::begin(*conn, TxMode::Immediate));
  if (auto r = run_statements(*conn, m->sql, version); !r) {
    tx.rollback();
    return store_fail(StoreError::other(
        fmt::format("Migration {} failed and was rolled back: {}", version, r.error().cause)));
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock().steady_now() - started).count();
  // The bookkeeping row changes in the same transaction, so that a run that
  // did not finish is never recorded as applied.
  PARVIX_TRY(conn->execute(fmt::format("DELETE FROM {} WHERE version = ?", kMigrationsTable), version));
  PARVIX_TRY(conn->execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                       "VALUES (?, ?, 1, ?, ?)",
                                       kMigrationsTable),
                           version, m->description, BlobRef(m->checksum), static_cast<std::int64_t>(elapsed)));
  PARVIX_TRY(tx.commit());
  return {};
}

StoreResult<ValidatedStore::PendingMigrationsRun> ValidatedStore::run_pending_migrations(
    std::span<const EmbeddedMigration> list) const {
  std::set<std::int64_t> before;
  for (const auto& a : PARVIX_TRY(list_applied_migrations()))
    if (a.success) before.insert(a.version);

  PendingMigrationsRun out;
  {
    auto conn = PARVIX_TRY(acquire());
    const auto started = clock().steady_now();
    PARVIX_TRY(apply_migrations(*conn, MigrationRunOptions{.migrations = list, .refuse_unknown_applied = false}));
    const auto took = clock().steady_now() - started;
    out.runner_ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  }
  for (const auto& a : PARVIX_TRY(list_applied_migrations()))
    if (a.success && !before.contains(a.version)) out.applied.push_back(a.version);
  return out;
}

}  // namespace parvix::store
