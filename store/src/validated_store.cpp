#include "parvix/store/validated_store.hpp"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "parvix/core/json.hpp"

#include "parvix/store/busy.hpp"
#include "parvix/store/telemetry_sink.hpp"
#include "time_text.hpp"

namespace parvix::store {

// ---------------------------------------------------------------------------
// Connection settings

StoreResult<void> apply_perf_pragmas(Connection& conn) {
  static constexpr std::string_view kPragmas[] = {
      "PRAGMA foreign_keys = ON;",
      "PRAGMA cache_size = -16384;",
      "PRAGMA temp_store = MEMORY;",
      "PRAGMA mmap_size = 268435456;",
      "PRAGMA wal_autocheckpoint = 1000;",
  };
  for (auto sql : kPragmas) {
    auto r = conn.execute(sql);
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

PoolOptions main_pool_options(const std::filesystem::path& path, std::chrono::seconds busy_timeout) {
  PoolOptions o;
  o.connection.path = path.native();
  o.connection.mode = OpenMode::ReadWriteCreate;
  o.connection.busy_timeout = busy_timeout;
  o.max_connections = 6;
  o.min_connections = 1;
  o.after_connect = apply_perf_pragmas;
  return o;
}

std::string rfc3339_now(const core::Clock& clock) {
  auto since = clock.now().time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  return detail::rfc3339_utc(secs.count(), nanos).value_or("1970-01-01T00:00:00+00:00");
}

StoreError with_database_path(StoreError e, const std::filesystem::path& path) {
  auto read_only = [](const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) != 0 && errno == EACCES; };
  // SQLite writes its journal beside the file, so a read-only folder stops
  // writes to a writable file too.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string_view reason;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && read_only(path)) reason = ", a read-only file";
  else if (read_only(folder)) reason = ", in a read-only folder";
  e.message += fmt::format(" (database file {}{})", path.string(), reason);
  return e;
}

bool is_open_or_write_error(const StoreError& e) {
  if (e.kind == StoreErrorKind::Io) return true;
  if (!e.db || !e.db->is_database()) return false;
  switch (e.db->code & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

namespace {

// A path that names something other than a regular file (or nothing yet).
StoreResult<void> refuse_non_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return {};
  return store_fail(StoreError::from_io(fmt::format("{} exists and is not a regular file", path.string())));
}

}  // namespace

// ---------------------------------------------------------------------------
// OnceCell

StoreResult<void> OnceCell::get_or_try_init(const std::function<StoreResult<void>()>& init) {
  std::lock_guard lock(mu_);
  if (set_) return {};
  auto r = init();
  if (r) set_ = true;
  return r;
}

bool OnceCell::is_set() const {
  std::lock_guard lock(mu_);
  return set_;
}

// ---------------------------------------------------------------------------
// ValidatedStore

StoreResult<ValidatedStore> ValidatedStore::connect(const std::filesystem::path& path) {
  return connect_with_busy_timeout(path, db_busy_timeout());
}

StoreResult<ValidatedStore> ValidatedStore::connect_with_busy_timeout(const std::filesystem::path& path,
                                                                     std::chrono::seconds busy_timeout) {
  if (auto r = refuse_non_regular_file(path); !r) return std::unexpected(r.error());
  if (auto parent = path.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return store_fail(with_database_path(StoreError::from_io(ec.message()), path));
  }
  auto pool = Pool::open(main_pool_options(path, busy_timeout));
  if (!pool) return store_fail(with_database_path(std::move(pool.error()), path));

  ValidatedStore store;
  store.pool_ = std::move(*pool);
  if (auto side = telemetry_sink::open(path, busy_timeout)) {
    telemetry_sink::register_side_pool(*store.pool_, side);
    store.telemetry_pool_ = std::move(side);
  } else {
    store.telemetry_pool_ = store.pool_;
  }
  store.sync_slot_ = std::make_shared<SyncSlot>();
  store.prompt_schema_once_ = std::make_shared<OnceCell>();
  return store;
}

ValidatedStore ValidatedStore::from_pool(std::shared_ptr<Pool> pool) {
  ValidatedStore store;
  store.telemetry_pool_ = telemetry_sink::pool_for(*pool);
  if (!store.telemetry_pool_) store.telemetry_pool_ = pool;
  store.pool_ = std::move(pool);
  store.sync_slot_ = std::make_shared<SyncSlot>();
  store.prompt_schema_once_ = std::make_shared<OnceCell>();
  return store;
}

ValidatedStore ValidatedStore::with_clock(const core::Clock& clock) const {
  ValidatedStore copy = *this;
  copy.clock_ = &clock;
  return copy;
}

void ValidatedStore::set_sync_sender(std::shared_ptr<sync::SyncSender> sender) const {
  std::unique_lock lock(sync_slot_->mu);
  sync_slot_->sender = std::move(sender);
}

std::shared_ptr<sync::SyncSender> ValidatedStore::sync_sender() const {
  std::shared_lock lock(sync_slot_->mu);
  return sync_slot_->sender;
}

StoreResult<std::vector<AppliedMigration>> ValidatedStore::list_applied_migrations() const {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  return read_applied_migrations(**conn);
}

StoreResult<std::vector<MigrationStatusEntry>> ValidatedStore::list_migrations_combined(
    std::span<const EmbeddedMigration> list) const {
  auto applied = PARVIX_TRY(list_applied_migrations());
  if (list.empty()) list = embedded_migrations();
  return combine_migration_status(known_migrations_of(list), applied);
}

// ---------------------------------------------------------------------------
// ReadOnlyStore

StoreResult<std::shared_ptr<ReadOnlyStore>> ReadOnlyStore::connect_readonly(const std::filesystem::path& path) {
  if (auto r = refuse_non_regular_file(path); !r) return std::unexpected(r.error());
  PoolOptions o;
  o.connection.path = path.native();
  o.connection.mode = OpenMode::ReadOnly;
  o.connection.busy_timeout = db_busy_timeout();
  o.foreign_keys = false;  // set by the performance pragmas below
  o.max_connections = 8;
  o.min_connections = 1;
  o.after_connect = [](Connection& c) -> StoreResult<void> {
    if (auto r = c.execute("PRAGMA query_only = ON"); !r) return std::unexpected(r.error());
    return apply_perf_pragmas(c);
  };
  auto pool = Pool::open(std::move(o));
  if (!pool) return store_fail(with_database_path(std::move(pool.error()), path));
  auto store = std::make_shared<ReadOnlyStore>();
  store->pool_ = std::move(*pool);
  return store;
}

StoreResult<std::string> ReadOnlyStore::get_project_type(std::int64_t project_id) const {
  auto conn = pool_->acquire();
  if (!conn) return std::unexpected(conn.error());
  auto value = (*conn)->query_optional<std::optional<std::string>>("SELECT project_type FROM projects WHERE id = ?",
                                                                   project_id);
  if (!value) return std::unexpected(value.error());
  if (!*value || !**value) return std::string("Project");
  const std::string& text = ***value;
  if (auto parsed = core::json::parse(text); parsed && parsed->root.is_string())
    return parsed->root.get<std::string>();
  return text;
}

}  // namespace parvix::store
