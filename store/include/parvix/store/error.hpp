#pragma once
// Errors of the database layer. `DbError` is what the SQLite access layer
// reports (SQLite itself, the pool, decoding a column); `StoreError` is the
// error of every store operation, whose message is what callers show.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parvix/core/error.hpp"

namespace parvix::store {

enum class DbErrorKind {
  Database,        // an error reported by SQLite itself
  PoolTimedOut,    // no connection became free in time
  PoolClosed,      // the pool was closed
  ColumnNotFound,  // a row has no column of that name
  Decode,          // a column value has the wrong type or range
  RowNotFound,     // a query that must return a row returned none
  Bind,            // a parameter could not be bound
};

struct DbError {
  DbErrorKind kind = DbErrorKind::Database;
  int code = 0;  // SQLite's extended result code for `Database`, else 0
  std::string message;

  const std::string& text() const { return message; }
  bool is_database() const { return kind == DbErrorKind::Database; }
};

enum class StoreErrorKind {
  Db,       // "Database error: …"
  Io,       // "IO error: …"
  Migrate,  // "Migration error: …"
  Other,    // the text alone
};

struct StoreError : core::LayerError<StoreErrorKind> {
  // The access layer's error for `Db`, and for `Migrate` when a statement failed.
  std::optional<DbError> db;

  StoreError() = default;
  StoreError(DbError e);  // NOLINT: converts like the other layers' errors do

  static StoreError from_db(DbError e) { return StoreError(std::move(e)); }
  static StoreError from_io(std::string what);
  static StoreError from_migrate(std::string what, std::optional<DbError> cause = std::nullopt);
  static StoreError other(std::string text);

  // The variant name with its content in parentheses, e.g. "Db(database is locked)".
  std::string debug() const;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

inline std::unexpected<StoreError> store_fail(StoreError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<StoreError> db_fail(DbErrorKind kind, std::string message, int code = 0) {
  return std::unexpected(StoreError(DbError{kind, code, std::move(message)}));
}

// True when the text, ASCII lower-cased, contains "database is locked" or
// "database table is locked".
bool is_locked_message(std::string_view text);
// The same test on the error's display text.
bool is_locked_error(const StoreError& e);

// True only for an error reported by SQLite itself whose message mentions a
// duplicate column name (an ALTER TABLE adding a column that is already there).
bool is_duplicate_column_error(const DbError& e);
bool is_duplicate_column_error(const StoreError& e);

}  // namespace parvix::store
