#pragma once
// Small helpers shared by the workspace commands: one failure text with the
// store error, and the store's readers of rows by column name.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "parvix/desktop/command.hpp"
#include "parvix/store/row_reading.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::desktop::commands::review_rows {

inline std::unexpected<std::string> failed(std::string_view prefix, const store::StoreError& e) {
  return command_error(fmt::format("{}{}", prefix, e.text()));
}

using store::fetch_all;
using store::read_named;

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
