#pragma once
// A small pool of SQLite connections to one file.
//
// Connections are opened on demand up to `max_connections`; `min_connections`
// of them are opened before `open` returns. Waiting callers are served in the
// order in which they asked and give up after `acquire_timeout`. An idle
// connection above the minimum is closed after `idle_timeout`, and every
// connection is replaced after `max_lifetime`. A connection handed back inside
// a transaction is rolled back first.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "parvix/core/clock.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

struct PoolOptions {
  Connection::Options connection;  // path, open mode, busy time-out
  // Per-connection settings run right after opening, before after_connect.
  bool wal_journal = true;         // PRAGMA journal_mode = WAL
  bool synchronous_normal = true;  // PRAGMA synchronous = NORMAL
  bool foreign_keys = true;
  std::size_t max_connections = 6;
  std::size_t min_connections = 1;
  std::chrono::milliseconds acquire_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
  // Runs on every new connection; a failure fails that connection.
  std::function<StoreResult<void>(Connection&)> after_connect;
  // Ages of connections are measured on this clock; waits go through the sleeper.
  const core::Clock* clock = &core::system_clock();
  core::Sleeper* sleeper = &core::real_sleeper();
};

class Pool;

// A connection on loan from a pool; handed back when destroyed.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  ~PooledConnection();
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& o) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }
  Connection& get() const { return *conn_; }

 private:
  void give_back();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point created_{};
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Builds the pool and opens its first `min_connections` connections.
  static StoreResult<std::shared_ptr<Pool>> open(PoolOptions options);

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  StoreResult<PooledConnection> acquire();

  // A connection outside the pool with the pool's settings; the caller owns it.
  StoreResult<Connection> open_detached() const;

  const PoolOptions& options() const { return options_; }
  // The database file path exactly as the pool was given it.
  const std::string& file() const { return options_.connection.path; }

  // Closes the idle connections and refuses new loans; loans out close when handed back.
  void close();
  bool is_closed() const;
  std::size_t size() const;       // connections open, idle or on loan
  std::size_t idle_count() const;

 private:
  friend class PooledConnection;
  explicit Pool(PoolOptions options) : options_(std::move(options)) {}

  struct Idle {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point idle_since;
  };

  void give_back(std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point created);
  // Drops idle connections past their lifetime, or idle too long above the minimum.
  void reap_locked(std::chrono::steady_clock::time_point now, std::deque<Idle>& closing);
  bool ping(Connection& c) const;
  StoreResult<void> switch_to_wal(Connection& c) const;

  PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Idle> idle_;
  std::deque<std::uint64_t> waiters_;
  std::uint64_t next_ticket_ = 0;
  std::size_t size_ = 0;
  bool closed_ = false;
};

}  // namespace parvix::store
