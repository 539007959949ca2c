#pragma once
// Reading rows by column name: one column at a time with the first failure
// kept, and every row of one statement decoded into a list.
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Reads the named column into `out`; false after recording the first failure
// (and for every later column once one has failed).
template <class T>
bool read_named(const Row& row, std::string_view name, T& out, std::optional<StoreError>& error) {
  if (error) return false;
  auto v = row.get<T>(name);
  if (!v) {
    error = std::move(v.error());
    return false;
  }
  out = std::move(*v);
  return true;
}

// Every row of one statement, each turned into a T by `decode`.
template <class T, class Decode, class... A>
StoreResult<std::vector<T>> fetch_all(const ValidatedStore& store, std::string_view sql, Decode decode,
                                      const A&... args) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, args...);
  if (!st) return std::unexpected(st.error());
  std::vector<T> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto v = decode(row);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace parvix::store
