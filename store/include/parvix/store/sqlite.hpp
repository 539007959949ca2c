#pragma once
// A thin RAII layer over SQLite's C API.
//
// Files are opened with sqlite3_open_v2 flags, never in URI form, so no
// character of a path changes how the file opens. Every value reaches SQL as a
// bound parameter; statement texts are fixed in code.
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parvix/store/error.hpp"

namespace parvix::store {

using Blob = std::vector<std::uint8_t>;

// A dynamically typed column value.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// Binds its bytes as a BLOB (a plain string binds as TEXT).
struct BlobRef {
  std::span<const std::uint8_t> bytes;
  BlobRef(std::span<const std::uint8_t> b) : bytes(b) {}  // NOLINT
  template <std::size_t N>
  BlobRef(const std::array<std::uint8_t, N>& a) : bytes(a.data(), N) {}  // NOLINT
  BlobRef(const Blob& b) : bytes(b.data(), b.size()) {}                  // NOLINT
};

// The name to hand SQLite for a file path (opening or ATTACH). This SQLite
// reads a name starting with "file:" as a URI even without SQLITE_OPEN_URI;
// a "./" prefix keeps such a name a plain relative path.
std::string non_uri_file_name(std::string_view path);

// The error SQLite reports for a result code on a connection.
DbError sqlite_error(sqlite3* db, int rc);

namespace detail {
StoreResult<void> check_bind(sqlite3_stmt* stmt, int rc);
}  // namespace detail

// Binding of one parameter by C++ type.
template <class T>
struct SqlBind;

template <>
struct SqlBind<std::nullptr_t> {
  static int bind(sqlite3_stmt* s, int i, std::nullptr_t) { return sqlite3_bind_null(s, i); }
};
template <>
struct SqlBind<std::nullopt_t> {
  static int bind(sqlite3_stmt* s, int i, std::nullopt_t) { return sqlite3_bind_null(s, i); }
};
template <>
struct SqlBind<bool> {
  static int bind(sqlite3_stmt* s, int i, bool v) { return sqlite3_bind_int64(s, i, v ? 1 : 0); }
};
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct SqlBind<T> {
  static int bind(sqlite3_stmt* s, int i, T v) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (v > static_cast<T>(INT64_MAX)) return SQLITE_RANGE;
    }
    return sqlite3_bind_int64(s, i, static_cast<std::int64_t>(v));
  }
};
template <std::floating_point T>
struct SqlBind<T> {
  static int bind(sqlite3_stmt* s, int i, T v) { return sqlite3_bind_double(s, i, static_cast<double>(v)); }
};
template <class T>
  requires std::convertible_to<const T&, std::string_view>
struct SqlBind<T> {
  static int bind(sqlite3_stmt* s, int i, const T& v) {
    std::string_view text(v);
    return sqlite3_bind_text64(s, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
};
template <>
struct SqlBind<BlobRef> {
  static int bind(sqlite3_stmt* s, int i, const BlobRef& v) {
    // SQLite binds a blob without a data pointer as NULL; an empty one stays a blob.
    if (v.bytes.empty()) return sqlite3_bind_zeroblob(s, i, 0);
    return sqlite3_bind_blob64(s, i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
  }
};
template <>
struct SqlBind<Blob> {
  static int bind(sqlite3_stmt* s, int i, const Blob& v) { return SqlBind<BlobRef>::bind(s, i, BlobRef(v)); }
};
template <std::size_t N>
struct SqlBind<std::array<std::uint8_t, N>> {
  static int bind(sqlite3_stmt* s, int i, const std::array<std::uint8_t, N>& v) {
    return SqlBind<BlobRef>::bind(s, i, BlobRef(v));
  }
};
template <class T>
struct SqlBind<std::optional<T>> {
  static int bind(sqlite3_stmt* s, int i, const std::optional<T>& v) {
    if (!v) return sqlite3_bind_null(s, i);
    return SqlBind<T>::bind(s, i, *v);
  }
};
template <>
struct SqlBind<SqlValue> {
  static int bind(sqlite3_stmt* s, int i, const SqlValue& v) {
    return std::visit([&](const auto& x) { return SqlBind<std::decay_t<decltype(x)>>::bind(s, i, x); }, v);
  }
};

// Decoding of one column by C++ type; `std::optional<T>` accepts NULL.
template <class T>
struct SqlColumn;

// The current row of a statement that is being stepped.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const { return sqlite3_column_count(stmt_); }
  std::string_view column_name(int i) const;
  std::optional<int> index_of(std::string_view name) const;
  bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

  // Strict reads: a missing column or a value of the wrong type is an error.
  template <class T>
  StoreResult<T> get(int i) const {
    return SqlColumn<T>::read(*this, i);
  }
  template <class T>
  StoreResult<T> get(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return db_fail(DbErrorKind::ColumnNotFound, "no column found for name: " + std::string(name));
    return SqlColumn<T>::read(*this, *i);
  }
  // Lenient read: the fallback when the column is missing, NULL or undecodable.
  template <class T>
  T get_or(std::string_view name, T fallback) const {
    auto v = get<std::optional<T>>(name);
    if (!v || !*v) return fallback;
    return std::move(**v);
  }

  sqlite3_stmt* handle() const { return stmt_; }
  // A decode error for column i.
  std::unexpected<StoreError> decode_error(int i, std::string_view expected) const;

 private:
  sqlite3_stmt* stmt_;
};

template <>
struct SqlColumn<std::int64_t> {
  static StoreResult<std::int64_t> read(const Row& r, int i) {
    if (sqlite3_column_type(r.handle(), i) != SQLITE_INTEGER) return r.decode_error(i, "INTEGER");
    return sqlite3_column_int64(r.handle(), i);
  }
};
template <>
struct SqlColumn<int> {
  static StoreResult<int> read(const Row& r, int i) {
    auto v = SqlColumn<std::int64_t>::read(r, i);
    if (!v) return std::unexpected(v.error());
    if (*v < INT32_MIN || *v > INT32_MAX) return r.decode_error(i, "a 32-bit INTEGER");
    return static_cast<int>(*v);
  }
};
template <>
struct SqlColumn<bool> {
  static StoreResult<bool> read(const Row& r, int i) {
    auto v = SqlColumn<std::int64_t>::read(r, i);
    if (!v) return std::unexpected(v.error());
    return *v != 0;
  }
};
template <>
struct SqlColumn<double> {
  static StoreResult<double> read(const Row& r, int i) {
    int t = sqlite3_column_type(r.handle(), i);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return r.decode_error(i, "REAL");
    return sqlite3_column_double(r.handle(), i);
  }
};
template <>
struct SqlColumn<std::string> {
  static StoreResult<std::string> read(const Row& r, int i) {
    if (sqlite3_column_type(r.handle(), i) != SQLITE_TEXT) return r.decode_error(i, "TEXT");
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(r.handle(), i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(r.handle(), i)));
  }
};
template <>
struct SqlColumn<Blob> {
  static StoreResult<Blob> read(const Row& r, int i) {
    int t = sqlite3_column_type(r.handle(), i);
    if (t != SQLITE_BLOB && t != SQLITE_TEXT) return r.decode_error(i, "BLOB");
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(r.handle(), i));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(r.handle(), i));
    return p ? Blob(p, p + n) : Blob{};
  }
};
template <>
struct SqlColumn<SqlValue> {
  static StoreResult<SqlValue> read(const Row& r, int i);
};
template <class T>
struct SqlColumn<std::optional<T>> {
  static StoreResult<std::optional<T>> read(const Row& r, int i) {
    if (r.is_null(i)) return std::optional<T>();
    auto v = SqlColumn<T>::read(r, i);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }
};

// A prepared statement; finalized when destroyed.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the arguments to parameters 1..n.
  template <class... A>
  StoreResult<void> bind(const A&... args) {
    int index = 0;
    StoreResult<void> out;
    auto one = [&](const auto& v) {
      if (!out) return;
      out = detail::check_bind(stmt_, SqlBind<std::decay_t<decltype(v)>>::bind(stmt_, ++index, v));
    };
    (one(args), ...);
    return out;
  }

  // True when a row is ready, false when the statement is done.
  StoreResult<bool> step();
  Row row() const { return Row(stmt_); }
  // Steps to the end; the number of rows changed.
  StoreResult<std::int64_t> run();
  void reset();

  // Calls fn(row) for each row; fn returns void or StoreResult<void> (an error stops).
  template <class F>
  StoreResult<void> for_each(F&& fn) {
    for (;;) {
      auto more = step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&, const Row&>>) {
        fn(row());
      } else {
        auto r = fn(row());
        if (!r) return std::unexpected(r.error());
      }
    }
  }

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

enum class OpenMode {
  ReadWriteCreate,  // the file is created when missing
  ReadWrite,
  ReadOnly,  // no file is created
};

// An open database connection; closed when destroyed.
class Connection {
 public:
  struct Options {
    std::string path;
    OpenMode mode = OpenMode::ReadWriteCreate;
    std::chrono::milliseconds busy_timeout{30'000};
    bool load_vec_extension = true;
  };

  // Opens the file and sets the busy time-out; loads the vector extension when
  // asked (a failure there is logged once per process and is not fatal).
  static StoreResult<Connection> open(const Options& options);

  Connection() = default;
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement with its parameters bound.
  template <class... A>
  StoreResult<Statement> prepare(std::string_view sql, const A&... args) {
    auto st = prepare_one(sql);
    if (!st) return st;
    if constexpr (sizeof...(A) > 0) {
      if (auto b = st->bind(args...); !b) return std::unexpected(b.error());
    }
    return st;
  }

  // Runs one statement; the number of rows changed.
  template <class... A>
  StoreResult<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto st = prepare(sql, args...);
    if (!st) return std::unexpected(st.error());
    return st->run();
  }

  // Runs a script of one or more statements without parameters.
  StoreResult<void> execute_batch(std::string_view sql);

  // First column of the first row; none when there is no row.
  template <class T, class... A>
  StoreResult<std::optional<T>> query_optional(std::string_view sql, const A&... args) {
    auto st = prepare(sql, args...);
    if (!st) return std::unexpected(st.error());
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<T>();
    auto v = st->row().template get<T>(0);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }

  // First column of the first row; an error when there is no row.
  template <class T, class... A>
  StoreResult<T> query_one(std::string_view sql, const A&... args) {
    auto v = query_optional<T>(sql, args...);
    if (!v) return std::unexpected(v.error());
    if (!*v) return db_fail(DbErrorKind::RowNotFound, "no rows returned by a query that expected to return at least one row");
    return std::move(**v);
  }

  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
  bool is_open() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }
  sqlite3* handle() const { return db_; }

 private:
  StoreResult<Statement> prepare_one(std::string_view sql);
  void close();

  sqlite3* db_ = nullptr;
  std::string path_;
};

// A transaction on one connection; rolled back when dropped without commit.
// Writers use Immediate, so the write lock is taken up front and the busy
// time-out applies to it instead of failing part-way.
enum class TxMode { Deferred, Immediate };

class Transaction {
 public:
  static StoreResult<Transaction> begin(Connection& conn, TxMode mode = TxMode::Immediate);

  ~Transaction();
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;

  Connection& connection() const { return *conn_; }
  Connection* operator->() const { return conn_; }
  StoreResult<void> commit();
  void rollback();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// Table names that may vary in statement texts come only from literals in code:
// the constructor runs at compile time and accepts plain identifiers only.
class TableName {
 public:
  consteval TableName(const char* name) : name_(name) {  // NOLINT
    if (!name[0]) throw "empty table name";
    for (const char* p = name; *p; ++p) {
      char c = *p;
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (p != name && c >= '0' && c <= '9');
      if (!ok) throw "table names are plain identifiers";
    }
  }
  std::string_view view() const { return name_; }
  // "name" quoted as an SQL identifier.
  std::string quoted() const { return "\"" + std::string(name_) + "\""; }

 private:
  const char* name_;
};

}  // namespace parvix::store
