// Own sending domains and company domain texts for domain filing.
#include "parvix/store/repo_filing_domains.hpp"

#include <algorithm>
#include <optional>

#include "parvix/core/unicode.hpp"

namespace parvix::store {

StoreResult<std::vector<std::string>> own_registrable_domains(const ValidatedStore& store, std::int64_t min_count) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT LOWER(SUBSTR(from_email, INSTR(from_email, '@') + 1)) AS domain FROM emails"
      " WHERE direction = 'outgoing' AND INSTR(COALESCE(from_email, ''), '@') > 0"
      " GROUP BY domain HAVING COUNT(*) >= ? ORDER BY domain",
      std::max<std::int64_t>(min_count, 1)));
  std::vector<std::string> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    auto domain = PARVIX_TRY(row.get<std::optional<std::string>>(0));
    auto trimmed = core::unicode::trim(domain.value_or(""));
    if (!trimmed.empty()) out.emplace_back(trimmed);
    return {};
  }));
  return out;
}

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_company_domain_pairs(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT id, CAST(domains AS TEXT) FROM companies"
      " WHERE COALESCE(status, '') <> 'archived' AND domains IS NOT NULL AND domains NOT IN ('', '[]')"
      " ORDER BY id"));
  std::vector<std::pair<std::int64_t, std::string>> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    auto id = PARVIX_TRY(row.get<std::int64_t>(0));
    auto domains = PARVIX_TRY(row.get<std::string>(1));
    out.emplace_back(id, std::move(domains));
    return {};
  }));
  return out;
}

}  // namespace parvix::store
