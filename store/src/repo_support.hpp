#pragma once
// Helpers shared by the repository operations.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/store/row_reading.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store::repo_detail {

using store::fetch_all;
using store::read_named;

// Lists of ids are sent in statements of at most this many parameters.
inline constexpr std::size_t kInListChunk = 500;

// Unix seconds from the store's clock; 0 before 1970.
inline std::int64_t unix_now(const ValidatedStore& store) {
  return std::max<std::int64_t>(0, store.clock().unix_seconds());
}

// Now in Unix seconds for work that must not run on a clock before 1970: such a
// clock is an error rather than a time of 0.
StoreResult<std::int64_t> checked_unix_now(const core::Clock& clock);

// "?,?,?" with n marks.
inline std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

// Binds the ids as integers to parameters first, first + 1, …
inline StoreResult<void> bind_ids(Statement& st, std::span<const std::int64_t> ids, int first = 1) {
  int index = first;
  for (auto id : ids) {
    auto r = detail::check_bind(st.handle(), sqlite3_bind_int64(st.handle(), index++, id));
    if (!r) return r;
  }
  return {};
}

// The ids without repeats, in the order of their first occurrence.
inline std::vector<std::int64_t> unique_in_order(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> out;
  std::unordered_set<std::int64_t> seen;
  out.reserve(ids.size());
  for (auto id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// A name from the schema catalogue written as an SQL identifier: in double
// quotes, with every double quote doubled.
inline std::string quote_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace parvix::store::repo_detail
