// The broadcast rule of Fathom meetings and the removal of their account tags.
#include "parvix/store/fathom_broadcast.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/error.hpp"

#include "parvix/core/env.hpp"

namespace parvix::store::fathom_broadcast {

namespace {
constexpr std::uint64_t kDefaultCap = 4;

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::optional<std::uint64_t> account_match_max() {
  constexpr std::string_view name = "PARVIX_FATHOM_ACCOUNT_MATCH_MAX";
  auto raw = core::env::read_normalized(name);
  if (!raw || raw->empty()) return kDefaultCap;
  if (*raw == "0" || *raw == "off" || *raw == "none" || *raw == "false") return std::nullopt;
  return core::env::read_int<std::uint64_t>(name, 1, UINT64_MAX).value_or(kDefaultCap);
}

std::optional<std::string> broadcast_condition_sql(std::string_view alias, std::optional<std::uint64_t> cap) {
  if (!cap || !is_identifier(alias)) return std::nullopt;
  return fmt::format(
      "(CASE WHEN {0}.provider = 'fathom' AND json_valid({0}.raw_json) THEN ("
      "SELECT COUNT(DISTINCT json_extract(c.value, '$.record_url')) "
      "FROM json_each({0}.raw_json, '$.crm_matches.companies') c "
      "WHERE json_extract(c.value, '$.record_url') IS NOT NULL AND json_extract(c.value, '$.record_url') <> ''"
      ") ELSE 0 END) > {1}",
      alias, *cap);
}

}  // namespace parvix::store::fathom_broadcast

namespace parvix::store {

StoreResult<std::uint64_t> remove_fathom_broadcast_account_tags(const ValidatedStore& store) {
  auto cap = fathom_broadcast::account_match_max();
  if (!cap) return 0;
  const auto condition = "tpt.auto_tagged = 1 AND tpt.reason_code IN ('fathom_account_opportunity_link', "
                         "'fathom_account_link') AND EXISTS (SELECT 1 FROM transcripts t WHERE t.doc_id = tpt.doc_id "
                         "AND t.provider = 'fathom' AND " +
                         *fathom_broadcast::broadcast_condition_sql("t", cap) + ")";
  auto conn = PARVIX_TRY(store.acquire());
  auto n = conn->query_one<std::int64_t>("SELECT COUNT(*) FROM transcript_project_tags tpt WHERE " + condition);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return 0;
  auto removed = conn->execute("DELETE FROM transcript_project_tags WHERE id IN (SELECT tpt.id FROM "
                                  "transcript_project_tags tpt WHERE " + condition + ")");
  if (!removed) return std::unexpected(removed.error());
  spdlog::info("fathom: removed account tags from meetings matched to more than {} accounts (webinars, partner and "
               "team meetings) removed={}",
               *cap, *removed);
  return static_cast<std::uint64_t>(*removed);
}

}  // namespace parvix::store
