#pragma once
// Small helpers of the query modules: collecting rows through a reader and
// reading strict row columns by name.
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "repo_support.hpp"

namespace parvix::store::query_detail {

// Every row of the statement read by `read(row)` (a StoreResult<T>), in order.
template <class T, class F>
StoreResult<std::vector<T>> collect(Statement& st, F&& read) {
  std::vector<T> out;
  auto r = st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(read(row)));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// The first row read by `read`, or none.
template <class T, class F>
StoreResult<std::optional<T>> first(Statement& st, F&& read) {
  auto more = PARVIX_TRY(st.step());
  if (!more) return std::optional<T>();
  return std::optional<T>(PARVIX_TRY(read(st.row())));
}

// A strict column whose NULL reads as the type's empty value.
template <class T>
bool read_or_empty(const Row& row, std::string_view name, T& out, std::optional<StoreError>& error) {
  std::optional<T> v;
  if (!repo_detail::read_named(row, name, v, error)) return false;
  out = v ? std::move(*v) : T{};
  return true;
}

}  // namespace parvix::store::query_detail
