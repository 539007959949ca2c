#include "parvix/store/telemetry_sink.hpp"

#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::store::telemetry_sink {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS telemetry_events (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    kind TEXT NOT NULL DEFAULT 'log',\n"
    "    level TEXT NOT NULL,\n"
    "    source TEXT NOT NULL,\n"
    "    message TEXT NOT NULL,\n"
    "    occurred_at INTEGER NOT NULL,\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    attempts INTEGER NOT NULL DEFAULT 0,\n"
    "    last_attempt_at INTEGER,\n"
    "    last_error TEXT,\n"
    "    sent_at INTEGER,\n"
    "    created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s','now') AS INTEGER))\n"
    ")";
constexpr std::string_view kCreateStatusIndex =
    "CREATE INDEX IF NOT EXISTS idx_telemetry_events_status_occurred ON telemetry_events(status, occurred_at)";
constexpr std::string_view kCreateSentIndex =
    "CREATE INDEX IF NOT EXISTS idx_telemetry_events_sent_at ON telemetry_events(sent_at)";

constexpr std::string_view kColumns =
    "kind, level, source, message, occurred_at, status, attempts, last_attempt_at, last_error, sent_at, created_at";

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Pool>> side_pools;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool separate_file_switched_off() {
  auto v = core::env::read_normalized("PARVIX_TELEMETRY_SEPARATE_DB");
  return v && *v == "0";
}

StoreResult<void> prepare_side_file(Pool& pool) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  for (auto sql : {kCreateTable, kCreateStatusIndex, kCreateSentIndex}) {
    if (auto r = (*conn)->execute(sql); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

std::optional<fs::path> telemetry_db_path(const fs::path& main_db) {
  fs::path name = main_db.filename();
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  if (!core::unicode::is_valid_utf8(text) || text.front() == ':') return std::nullopt;
  std::string stem = name.stem().native();
  return main_db.parent_path() / (stem + "-telemetry.db");
}

std::string file_of(const Pool& pool) { return pool.file(); }

std::shared_ptr<Pool> open(const fs::path& main_db, std::chrono::seconds busy_timeout) {
  if (separate_file_switched_off()) return nullptr;
  auto side = telemetry_db_path(main_db);
  if (!side) return nullptr;

  PoolOptions o;
  o.connection.path = side->native();
  o.connection.mode = OpenMode::ReadWriteCreate;
  o.connection.busy_timeout = busy_timeout;
  o.max_connections = 2;
  o.min_connections = 0;
  auto pool = Pool::open(std::move(o));
  StoreResult<void> prepared = pool ? prepare_side_file(**pool) : StoreResult<void>(std::unexpected(pool.error()));
  if (!prepared) {
    spdlog::warn("telemetry: could not open its own file; keeping it in the main database path={} error={}",
                 side->native(), prepared.error().text());
    return nullptr;
  }
  return std::move(*pool);
}

void register_side_pool(const Pool& main_pool, std::shared_ptr<Pool> side_pool) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.side_pools[file_of(main_pool)] = std::move(side_pool);
}

std::shared_ptr<Pool> pool_for(const Pool& main_pool) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.side_pools.find(file_of(main_pool));
  return it == r.side_pools.end() ? nullptr : it->second;
}

StoreResult<void> record(const std::shared_ptr<Pool>& main_pool, std::string_view kind, std::string_view level,
                         std::string_view source, std::string_view message, std::int64_t occurred_at) {
  auto target = pool_for(*main_pool);
  if (!target) target = main_pool;
  auto conn = target->acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO telemetry_events (kind, level, source, message, occurred_at) VALUES (?, ?, ?, ?, ?)", kind, level,
      source, message, occurred_at);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::int64_t> relocate_from_main(Pool& main_pool, const Pool& telemetry_pool) {
  if (file_of(main_pool) == file_of(telemetry_pool)) return 0;

  std::int64_t count = 0;
  {
    auto conn = main_pool.acquire();
    if (conn) {
      auto n = (*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM main.telemetry_events");
      if (n) count = *n;
    }
  }
  if (count == 0) return 0;

  auto conn = main_pool.open_detached();
  if (!conn) return std::unexpected(conn.error());
  if (auto a = conn->execute("ATTACH DATABASE ? AS telemetry_file", non_uri_file_name(file_of(telemetry_pool))); !a)
    return std::unexpected(a.error());

  StoreResult<void> moved = [&]() -> StoreResult<void> {
    auto tx = Transaction::begin(*conn, TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto ins = conn->execute("INSERT INTO telemetry_file.telemetry_events (" + std::string(kColumns) + ") SELECT " +
                             std::string(kColumns) + " FROM main.telemetry_events ORDER BY id ASC");
    if (!ins) return std::unexpected(ins.error());
    auto del = conn->execute("DELETE FROM main.telemetry_events");
    if (!del) return std::unexpected(del.error());
    return tx->commit();
  }();
  (void)conn->execute("DETACH DATABASE telemetry_file");
  if (!moved) return std::unexpected(moved.error());
  return count;
}

StoreResult<void> copy_into(Connection& target, const Pool& main_pool, const Pool& telemetry_pool) {
  if (file_of(main_pool) == file_of(telemetry_pool)) return {};
  if (auto a = target.execute("ATTACH DATABASE ? AS telemetry_file", non_uri_file_name(file_of(telemetry_pool))); !a)
    return std::unexpected(a.error());
  auto ins = target.execute("INSERT INTO telemetry_events (" + std::string(kColumns) + ") SELECT " +
                            std::string(kColumns) + " FROM telemetry_file.telemetry_events ORDER BY id ASC");
  (void)target.execute("DETACH DATABASE telemetry_file");
  if (!ins) return std::unexpected(ins.error());
  return {};
}

}  // namespace parvix::store::telemetry_sink
