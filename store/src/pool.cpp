#include "parvix/store/pool.hpp"

#include <vector>

namespace parvix::store {

namespace {
StoreResult<void> run_pragma(Connection& c, std::string_view sql) {
  auto r = c.execute(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}
}  // namespace

// ---------------------------------------------------------------------------
// PooledConnection

PooledConnection::~PooledConnection() { give_back(); }

PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
  if (this != &o) {
    give_back();
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    created_ = o.created_;
  }
  return *this;
}

void PooledConnection::give_back() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_), created_);
  pool_.reset();
  conn_.reset();
}

// ---------------------------------------------------------------------------
// Pool

StoreResult<std::shared_ptr<Pool>> Pool::open(PoolOptions options) {
  if (options.max_connections == 0) options.max_connections = 1;
  if (options.min_connections > options.max_connections) options.min_connections = options.max_connections;
  std::shared_ptr<Pool> pool(new Pool(std::move(options)));
  auto now = pool->options_.clock->steady_now();
  for (std::size_t i = 0; i < pool->options_.min_connections; ++i) {
    auto c = pool->open_detached();
    if (!c) return std::unexpected(c.error());
    pool->idle_.push_back({std::make_unique<Connection>(std::move(*c)), now, now});
    ++pool->size_;
  }
  return pool;
}

Pool::~Pool() = default;

StoreResult<Connection> Pool::open_detached() const {
  auto c = Connection::open(options_.connection);
  if (!c) return c;
  if (options_.wal_journal) {
    // A read-only connection cannot change the journal mode of a file that is
    // not in WAL yet; it reads the file in the mode it has.
    if (options_.connection.mode == OpenMode::ReadOnly) {
      (void)run_pragma(*c, "PRAGMA journal_mode = WAL");
    } else if (auto r = switch_to_wal(*c); !r) {
      return std::unexpected(r.error());
    }
  }
  if (options_.synchronous_normal) {
    if (auto r = run_pragma(*c, "PRAGMA synchronous = NORMAL"); !r) return std::unexpected(r.error());
  }
  if (options_.foreign_keys) {
    if (auto r = run_pragma(*c, "PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
  }
  if (options_.after_connect) {
    if (auto r = options_.after_connect(*c); !r) return std::unexpected(r.error());
  }
  return c;
}

// Two programs opening a new file at once may both switch it to WAL. SQLite
// answers one of them "database is locked" at once, without waiting, to avoid
// a deadlock; that one tries again within its busy time-out.
StoreResult<void> Pool::switch_to_wal(Connection& c) const {
  constexpr std::chrono::milliseconds kStep{20};
  for (std::chrono::milliseconds waited{0};; waited += kStep) {
    auto r = run_pragma(c, "PRAGMA journal_mode = WAL");
    if (r || !is_locked_error(r.error()) || waited >= options_.connection.busy_timeout) return r;
    options_.sleeper->sleep_for(kStep);
  }
}

bool Pool::ping(Connection& c) const {
  auto r = c.execute_batch("SELECT 1");
  return r.has_value();
}

void Pool::reap_locked(std::chrono::steady_clock::time_point now, std::deque<Idle>& closing) {
  for (auto it = idle_.begin(); it != idle_.end();) {
    bool too_old = now - it->created >= options_.max_lifetime;
    bool idle_too_long = size_ > options_.min_connections && now - it->idle_since >= options_.idle_timeout;
    if (too_old || idle_too_long) {
      closing.push_back(std::move(*it));
      it = idle_.erase(it);
      --size_;
    } else {
      ++it;
    }
  }
}

StoreResult<PooledConnection> Pool::acquire() {
  const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_ticket_++;
  waiters_.push_back(ticket);
  auto leave_queue = [&] {
    std::erase(waiters_, ticket);
    cv_.notify_all();
  };

  for (;;) {
    if (closed_) {
      leave_queue();
      return db_fail(DbErrorKind::PoolClosed, "attempted to acquire a connection on a closed pool");
    }
    if (waiters_.front() == ticket) {
      std::deque<Idle> closing;
      reap_locked(options_.clock->steady_now(), closing);
      if (!idle_.empty()) {
        Idle item = std::move(idle_.back());
        idle_.pop_back();
        leave_queue();
        lock.unlock();
        closing.clear();
        if (ping(*item.conn)) return PooledConnection(shared_from_this(), std::move(item.conn), item.created);
        item.conn.reset();
        lock.lock();
        --size_;
        waiters_.push_front(ticket);  // keep our place at the head
        continue;
      }
      if (size_ < options_.max_connections) {
        ++size_;
        leave_queue();
        lock.unlock();
        closing.clear();
        auto created = options_.clock->steady_now();
        auto c = open_detached();
        if (!c) {
          lock.lock();
          --size_;
          cv_.notify_all();
          return std::unexpected(c.error());
        }
        return PooledConnection(shared_from_this(), std::make_unique<Connection>(std::move(*c)), created);
      }
      if (!closing.empty()) {
        lock.unlock();
        closing.clear();
        lock.lock();
        continue;
      }
    }
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && std::chrono::steady_clock::now() >= deadline) {
      leave_queue();
      return db_fail(DbErrorKind::PoolTimedOut, "pool timed out while waiting for an open connection");
    }
  }
}

void Pool::give_back(std::unique_ptr<Connection> conn, std::chrono::steady_clock::time_point created) {
  // Never hand a connection on with a transaction left open.
  if (conn->in_transaction()) (void)conn->execute_batch("ROLLBACK");
  auto now = options_.clock->steady_now();
  std::deque<Idle> closing;
  {
    std::lock_guard lock(mu_);
    if (closed_ || now - created >= options_.max_lifetime || conn->in_transaction()) {
      --size_;
      closing.push_back({std::move(conn), created, now});
    } else {
      idle_.push_back({std::move(conn), created, now});
      reap_locked(now, closing);
    }
  }
  cv_.notify_all();
}

void Pool::close() {
  std::deque<Idle> closing;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    size_ -= idle_.size();
    closing.swap(idle_);
  }
  cv_.notify_all();
}

bool Pool::is_closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::size_t Pool::size() const {
  std::lock_guard lock(mu_);
  return size_;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace parvix::store
