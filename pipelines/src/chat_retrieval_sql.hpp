#pragma once
// Statement helpers of the chat retrieval readers: bound value lists, row loops
// and the lenient column reads that turn an unreadable value into none or 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval::sql {

using store::Row;
using store::SqlValue;
using store::StoreResult;

inline StoreResult<void> bind_values(store::Statement& st, const std::vector<SqlValue>& values) {
  int index = 0;
  for (const auto& v : values) {
    auto r = store::detail::check_bind(st.handle(), store::SqlBind<SqlValue>::bind(st.handle(), ++index, v));
    if (!r) return r;
  }
  return {};
}

// Runs one read and hands each row to `fn`; the error of the prepare, a bind or a step.
template <class F>
StoreResult<void> each_row(const store::ValidatedStore& store, std::string_view sql_text,
                           const std::vector<SqlValue>& args, F&& fn) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql_text));
  PARVIX_TRY(bind_values(st, args));
  return st.for_each([&](const Row& row) { fn(row); });
}

// The first column of every row as an integer; a row whose value cannot be read is skipped.
inline StoreResult<std::vector<std::int64_t>> int_column(const store::ValidatedStore& store, std::string_view sql_text,
                                                         const std::vector<SqlValue>& args) {
  std::vector<std::int64_t> out;
  PARVIX_TRY(each_row(store, sql_text, args, [&](const Row& row) {
    if (auto v = row.get<std::int64_t>(0)) out.push_back(*v);
  }));
  return out;
}

inline std::optional<std::string> opt_text(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<std::string>>(name);
  return v ? *v : std::nullopt;
}
inline std::optional<std::int64_t> opt_int(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<std::int64_t>>(name);
  return v ? *v : std::nullopt;
}
inline std::int64_t int_or_zero(const Row& row, std::string_view name) { return opt_int(row, name).value_or(0); }

// Decimal ids as bound text values.
inline std::vector<SqlValue> text_values(const std::vector<std::string>& ids) {
  return std::vector<SqlValue>(ids.begin(), ids.end());
}

// The condition that the project with id `project_id_expr` is live: its status,
// lower-cased, is not "archived"; a project row that is gone has no status and counts as live.
inline std::string live_project(std::string_view project_id_expr) {
  return "lower(COALESCE((SELECT lp.status FROM projects lp WHERE lp.id = " + std::string(project_id_expr) +
         "), '')) <> 'archived'";
}

inline std::vector<std::string> decimal_ids(const std::vector<std::int64_t>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (auto id : ids) out.push_back(std::to_string(id));
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval::sql
