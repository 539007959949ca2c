#include "parvix/store/sqlite.hpp"

#include <algorithm>
#include <climits>

#include "vec_extension.hpp"

namespace parvix::store {

std::string non_uri_file_name(std::string_view path) {
  if (path.starts_with("file:")) return "./" + std::string(path);
  return std::string(path);
}

DbError sqlite_error(sqlite3* db, int rc) {
  DbError e;
  e.kind = DbErrorKind::Database;
  e.code = rc;
  if (db && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) {
    e.message = sqlite3_errmsg(db);
  } else {
    e.message = sqlite3_errstr(rc);
  }
  return e;
}

namespace detail {
StoreResult<void> check_bind(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return db_fail(DbErrorKind::Bind, "parameter index or value out of range", rc);
  return store_fail(StoreError(sqlite_error(sqlite3_db_handle(stmt), rc)));
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Row

std::string_view Row::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? std::string_view(n) : std::string_view();
}

std::optional<int> Row::index_of(std::string_view name) const {
  int n = column_count();
  for (int i = 0; i < n; ++i)
    if (column_name(i) == name) return i;
  auto lower = [](std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
    return out;
  };
  auto wanted = lower(name);
  for (int i = 0; i < n; ++i)
    if (lower(column_name(i)) == wanted) return i;
  return std::nullopt;
}

std::unexpected<StoreError> Row::decode_error(int i, std::string_view expected) const {
  static constexpr const char* kTypes[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
  int t = sqlite3_column_type(stmt_, i);
  const char* found = (t >= 1 && t <= 5) ? kTypes[t] : "unknown";
  return db_fail(DbErrorKind::Decode, "error occurred while decoding column \"" + std::string(column_name(i)) +
                                          "\": expected " + std::string(expected) + ", found " + found);
}

StoreResult<SqlValue> SqlColumn<SqlValue>::read(const Row& r, int i) {
  switch (sqlite3_column_type(r.handle(), i)) {
    case SQLITE_NULL: return SqlValue(nullptr);
    case SQLITE_INTEGER: return SqlValue(sqlite3_column_int64(r.handle(), i));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(r.handle(), i));
    case SQLITE_TEXT: {
      auto s = SqlColumn<std::string>::read(r, i);
      if (!s) return std::unexpected(s.error());
      return SqlValue(std::move(*s));
    }
    default: {
      auto b = SqlColumn<Blob>::read(r, i);
      if (!b) return std::unexpected(b.error());
      return SqlValue(std::move(*b));
    }
  }
}

// ---------------------------------------------------------------------------
// Statement

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), stmt_(std::exchange(o.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

StoreResult<bool> Statement::step() {
  if (!stmt_) return false;  // a text of only comments or blanks
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return store_fail(StoreError(sqlite_error(db_, rc)));
}

StoreResult<std::int64_t> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return db_ ? sqlite3_changes64(db_) : 0;
}

void Statement::reset() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

// ---------------------------------------------------------------------------
// Connection

StoreResult<Connection> Connection::open(const Options& options) {
  if (options.path.find('\0') != std::string::npos)
    return db_fail(DbErrorKind::Database, "unable to open database file: the path holds a NUL byte", SQLITE_CANTOPEN);
  std::string file = non_uri_file_name(options.path);

  int flags = SQLITE_OPEN_NOMUTEX;
  switch (options.mode) {
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return store_fail(StoreError(std::move(e)));
  }
  sqlite3_extended_result_codes(db, 1);
  auto ms = std::clamp<std::int64_t>(options.busy_timeout.count(), 0, INT_MAX);
  sqlite3_busy_timeout(db, static_cast<int>(ms));
  if (options.load_vec_extension) detail::load_vec_extension(db);

  Connection c;
  c.db_ = db;
  c.path_ = options.path;
  return c;
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), path_(std::move(o.path_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    path_ = std::move(o.path_);
  }
  return *this;
}

void Connection::close() {
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

StoreResult<Statement> Connection::prepare_one(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail);
  if (rc != SQLITE_OK) return store_fail(StoreError(sqlite_error(db_, rc)));
  Statement out(db_, stmt);
  // A second statement in the text would silently never run: refuse it.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    rc = sqlite3_prepare_v3(db_, tail, static_cast<int>(end - tail), 0, &extra, &next);
    if (rc != SQLITE_OK) return store_fail(StoreError(sqlite_error(db_, rc)));
    if (extra) {
      sqlite3_finalize(extra);
      return db_fail(DbErrorKind::Database, "a statement text holds more than one statement", SQLITE_MISUSE);
    }
    if (next == tail) break;
    tail = next;
  }
  return out;
}

StoreResult<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  DbError e;
  e.code = sqlite3_extended_errcode(db_);
  e.message = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return store_fail(StoreError(std::move(e)));
}

// ---------------------------------------------------------------------------
// Transaction

StoreResult<Transaction> Transaction::begin(Connection& conn, TxMode mode) {
  auto r = conn.execute_batch(mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!r) return std::unexpected(r.error());
  return Transaction(&conn);
}

Transaction::~Transaction() { rollback(); }

StoreResult<void> Transaction::commit() {
  if (!conn_) return db_fail(DbErrorKind::Database, "transaction already ended", SQLITE_MISUSE);
  auto r = conn_->execute_batch("COMMIT");
  if (!r) return r;  // still open: the destructor rolls it back
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (!conn_) return;
  if (conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
  conn_ = nullptr;
}

}  // namespace parvix::store
