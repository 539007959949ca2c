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

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> untagged_mailbox_email_domains(
    const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "WITH waiting AS ("
      " SELECT e.id, e.from_email FROM emails e"
      " WHERE LOWER(e.source_kind) NOT IN ('salesforce','hubspot','pipedrive')"
      " AND COALESCE(e.processing_status, '') != 'skipped_duplicate'"
      " AND NOT EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = e.id)"
      " AND NOT EXISTS (SELECT 1 FROM email_supersedes s WHERE s.src_email_id = e.id AND s.link_type = 'supersedes')"
      " AND NOT EXISTS (SELECT 1 FROM project_identify_candidates c WHERE c.email_id = e.id"
      "  AND c.status = 'rejected' AND json_valid(c.evidence_json) AND json_type(c.evidence_json) = 'array'"
      "  AND json_array_length(c.evidence_json) = 1 AND json_extract(c.evidence_json, '$[0]') = 'user_cleared_tag'))"
      " SELECT id, LOWER(TRIM(SUBSTR(from_email, INSTR(from_email, '@') + 1))) AS domain FROM waiting"
      " WHERE INSTR(COALESCE(from_email, ''), '@') > 0"
      " UNION"
      " SELECT w.id, LOWER(TRIM(SUBSTR(r.email, INSTR(r.email, '@') + 1))) FROM waiting w"
      " JOIN email_recipients r ON r.email_id = w.id WHERE INSTR(COALESCE(r.email, ''), '@') > 0"
      " ORDER BY 1, 2"));
  std::vector<std::pair<std::int64_t, std::string>> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    auto id = PARVIX_TRY(row.get<std::int64_t>(0));
    auto domain = PARVIX_TRY(row.get<std::optional<std::string>>(1));
    if (domain && !domain->empty()) out.emplace_back(id, std::move(*domain));
    return {};
  }));
  return out;
}

StoreResult<std::optional<std::int64_t>> pick_domain_filing_deal(const ValidatedStore& store, std::int64_t email_id,
                                                                 std::span<const std::int64_t> candidates) {
  if (candidates.empty()) return std::optional<std::int64_t>();
  std::string ids = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) ids += ',';
    ids += std::to_string(candidates[i]);
  }
  ids += ']';
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_optional<std::int64_t>(
      "WITH mail AS ("
      " SELECT e.received_at AS received_at, ("
      "  SELECT t.project_id FROM email_project_tags t JOIN emails o ON o.id = t.email_id"
      "  WHERE e.thread_id IS NOT NULL AND o.thread_id = e.thread_id AND o.id <> e.id AND t.project_id IS NOT NULL"
      "  ORDER BY COALESCE(t.auto_tagged, 0) ASC, t.created_at DESC, t.id DESC LIMIT 1) AS thread_project"
      " FROM emails e WHERE e.id = ?),"
      " cand AS ("
      " SELECT p.id AS id, COALESCE(p.last_activity_at, 0) AS activity,"
      "  (SELECT MIN(r.close_date) FROM external_records r WHERE r.source_object = 'deal'"
      "   AND p.external_source = LOWER(r.source_system) || ':deal:' || r.source_id"
      "   AND LOWER(COALESCE(r.status, '')) LIKE 'closed%') AS closed_on,"
      "  EXISTS (SELECT 1 FROM external_records r WHERE r.source_object = 'deal'"
      "   AND p.external_source = LOWER(r.source_system) || ':deal:' || r.source_id"
      "   AND LOWER(COALESCE(r.status, '')) LIKE 'closed%') AS crm_closed"
      " FROM projects p WHERE p.id IN (SELECT value FROM json_each(?)))"
      " SELECT c.id FROM cand c JOIN mail m"
      " ORDER BY CASE WHEN m.thread_project IS NOT NULL AND c.id = m.thread_project THEN 0 ELSE 1 END,"
      "  CASE WHEN c.crm_closed AND c.closed_on IS NOT NULL AND m.received_at IS NOT NULL"
      "   AND c.closed_on + 86400 >= m.received_at THEN 0 WHEN NOT c.crm_closed THEN 1 ELSE 2 END,"
      "  CASE WHEN c.crm_closed AND c.closed_on IS NOT NULL AND m.received_at IS NOT NULL"
      "   AND c.closed_on + 86400 >= m.received_at THEN c.closed_on END ASC,"
      "  c.activity DESC, c.id DESC LIMIT 1",
      email_id, ids);
}

}  // namespace parvix::store
