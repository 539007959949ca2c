#pragma once
// Small helpers shared by the workspace commands over plain tables (companies,
// alerts, conflict flags, pending sync actions, ghost drafts): one failure text
// with the store error, reading a row by column name, and fetching every row of
// one statement.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/desktop/command.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::desktop::commands::review_rows {

inline std::unexpected<std::string> failed(std::string_view prefix, const store::StoreError& e) {
  return command_error(fmt::format("{}{}", prefix, e.text()));
}

// Reads the named column into `out`; false once any column has failed.
template <class T>
bool read_column(const store::Row& row, std::string_view name, T& out, std::optional<store::StoreError>& error) {
  if (error) return false;
  auto v = row.get<T>(name);
  if (!v) {
    error = std::move(v.error());
    return false;
  }
  out = std::move(*v);
  return true;
}

template <class T, class Decode, class... A>
store::StoreResult<std::vector<T>> fetch_rows(const store::ValidatedStore& db, std::string_view sql, Decode decode,
                                             const A&... args) {
  auto conn = PARVIX_TRY(db.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql, args...));
  std::vector<T> out;
  PARVIX_TRY(st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    out.push_back(PARVIX_TRY(decode(row)));
    return {};
  }));
  return out;
}

// Sets one column to the store's clock on the row with the id; an unknown id
// changes nothing and is no failure.
template <class... A>
CommandResult<void> stamp_row(const store::ValidatedStore& db, std::string_view prefix, std::string_view sql,
                              const A&... args) {
  auto conn = db.acquire();
  if (!conn) return failed(prefix, conn.error());
  auto r = (*conn)->execute(sql, db.clock().unix_seconds(), args...);
  if (!r) return failed(prefix, r.error());
  return {};
}

}  // namespace parvix::desktop::commands::review_rows
