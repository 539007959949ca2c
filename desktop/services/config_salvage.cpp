// Carrying the user's connections and settings from an old database file into
// a working store: the three tables, column by shared column.
#include <fmt/format.h>

#include "services/db_recovery.hpp"

namespace parvix::desktop::db_recovery {

namespace {

// An identifier read from another file, quoted with its own quotation marks doubled.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe(const SalvageResult& copied) {
  std::string out = "[";
  for (std::size_t i = 0; i < copied.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("(\"{}\", {})", copied[i].first, copied[i].second);
  }
  return out + "]";
}

store::StoreResult<std::vector<std::string>> table_columns(store::Connection& conn, std::string_view schema,
                                                           std::string_view table) {
  // schema and table come from this file's fixed lists, never from outside.
  auto st = PARVIX_TRY(conn.prepare(fmt::format("PRAGMA {}.table_info({})", quote_identifier(schema),
                                                quote_identifier(table))));
  std::vector<std::string> out;
  PARVIX_TRY(st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    if (auto name = row.get<std::string>("name")) out.push_back(std::move(*name));
    return {};
  }));
  return out;
}

store::StoreResult<SalvageResult> salvage_config_tables(const store::ValidatedStore& s, const fs::path& source) {
  auto conn = PARVIX_TRY(s.acquire());
  PARVIX_TRY(conn->execute("ATTACH DATABASE ? AS old", source.string()));

  auto copy_all = [&]() -> store::StoreResult<SalvageResult> {
    SalvageResult out;
    for (auto table : kSalvageTables) {
      auto old_cols = PARVIX_TRY(table_columns(*conn, "old", table));
      auto main_cols = PARVIX_TRY(table_columns(*conn, "main", table));
      std::string list;
      for (const auto& c : old_cols) {
        if (std::ranges::find(main_cols, c) == main_cols.end()) continue;
        if (!list.empty()) list += ", ";
        list += quote_identifier(c);
      }
      if (list.empty()) continue;
      auto n = PARVIX_TRY(conn->execute(fmt::format("INSERT OR REPLACE INTO main.{0} ({1}) SELECT {1} FROM old.{0}",
                                                    quote_identifier(table), list)));
      out.emplace_back(std::string(table), static_cast<std::uint64_t>(n));
    }
    return out;
  };
  auto result = copy_all();
  (void)conn->execute("DETACH DATABASE old");
  return result;
}

}  // namespace parvix::desktop::db_recovery
