#include "parvix/store/error.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::store {

StoreError::StoreError(DbError e)
    : core::LayerError<StoreErrorKind>(StoreErrorKind::Db, "Database error: " + e.message, e.message),
      db(std::move(e)) {}

StoreError StoreError::from_io(std::string what) {
  StoreError e;
  e.kind = StoreErrorKind::Io;
  e.message = "IO error: " + what;
  e.cause = std::move(what);
  return e;
}

StoreError StoreError::from_migrate(std::string what, std::optional<DbError> cause) {
  StoreError e;
  e.kind = StoreErrorKind::Migrate;
  e.message = "Migration error: " + what;
  e.cause = std::move(what);
  e.db = std::move(cause);
  return e;
}

StoreError StoreError::other(std::string text) {
  StoreError e;
  e.kind = StoreErrorKind::Other;
  e.message = std::move(text);
  return e;
}

std::string StoreError::debug() const {
  switch (kind) {
    case StoreErrorKind::Db: return "Db(" + cause + ")";
    case StoreErrorKind::Io: return "Io(" + cause + ")";
    case StoreErrorKind::Migrate: return "Migrate(" + cause + ")";
    case StoreErrorKind::Other: return "Other(" + message + ")";
  }
  return message;
}

bool is_locked_message(std::string_view text) {
  auto lower = core::unicode::ascii_lower(text);
  return lower.find("database is locked") != std::string::npos ||
         lower.find("database table is locked") != std::string::npos;
}

bool is_locked_error(const StoreError& e) { return is_locked_message(e.message); }

bool is_duplicate_column_error(const DbError& e) {
  return e.is_database() && core::unicode::ascii_lower(e.message).find("duplicate column name") != std::string::npos;
}

bool is_duplicate_column_error(const StoreError& e) {
  return e.kind == StoreErrorKind::Db && e.db && is_duplicate_column_error(*e.db);
}

}  // namespace parvix::store
