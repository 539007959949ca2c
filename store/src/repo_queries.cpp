// Domain filing queries, documents, open topics and the health probe.
#include "parvix/store/repo_queries.hpp"

#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {
constexpr std::int64_t kOpenTopicWindowSecs = 15'552'000;  // 180 days
}  // namespace

std::string filing_rules::norm(std::string_view text) {
  auto t = core::unicode::trim(text);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return core::unicode::ascii_lower(t);
}

StoreResult<std::vector<std::pair<std::int64_t, std::string>>> company_names(const ValidatedStore& store,
                                                                             std::span<const std::int64_t> ids) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  if (ids.empty()) return out;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    auto st = (*conn)->prepare("SELECT id, name FROM companies WHERE id IN (" +
                               repo_detail::placeholders(chunk.size()) + ")");
    if (!st) return std::unexpected(st.error());
    if (auto b = repo_detail::bind_ids(*st, chunk); !b) return std::unexpected(b.error());
    auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
      auto id = row.get<std::int64_t>(0);
      if (!id) return std::unexpected(id.error());
      auto name = row.get<std::string>(1);
      if (!name) return std::unexpected(name.error());
      out.emplace_back(*id, std::move(*name));
      return {};
    });
    if (!r) return std::unexpected(r.error());
  }
  return out;
}

StoreResult<std::map<std::string, std::set<std::int64_t>>> crm_logged_partner_companies(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "WITH logged AS ("
      " SELECT DISTINCT e.id AS email_id, e.from_email AS from_email, p.company_id AS company_id"
      " FROM emails e JOIN email_project_tags t ON t.email_id = e.id JOIN projects p ON p.id = t.project_id"
      " WHERE LOWER(COALESCE(e.source_kind, '')) IN ('salesforce','hubspot','pipedrive')"
      " AND p.company_id IS NOT NULL) "
      "SELECT LOWER(SUBSTR(from_email, INSTR(from_email, '@') + 1)) AS domain, company_id FROM logged"
      " WHERE INSTR(COALESCE(from_email, ''), '@') > 0 "
      "UNION "
      "SELECT LOWER(SUBSTR(r.email, INSTR(r.email, '@') + 1)) AS domain, l.company_id FROM logged l"
      " JOIN email_recipients r ON r.email_id = l.email_id WHERE INSTR(COALESCE(r.email, ''), '@') > 0");
  if (!st) return std::unexpected(st.error());
  std::map<std::string, std::set<std::int64_t>> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto domain = row.get<std::optional<std::string>>(0);
    if (!domain) return std::unexpected(domain.error());
    auto company = row.get<std::int64_t>(1);
    if (!company) return std::unexpected(company.error());
    auto normalized = filing_rules::norm(domain->value_or(""));
    if (normalized.empty()) return {};
    out[normalized].insert(*company);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::map<std::string, double>> overselective_domains(const ValidatedStore& store, double share_threshold,
                                                                 std::int64_t min_email_count) {
  static constexpr std::string_view kOrdinary =
      "LOWER(source_kind) NOT IN ('salesforce','hubspot','pipedrive') AND processing_status != 'skipped_duplicate' "
      "AND COALESCE(is_calendar_invite, 0) = 0";
  std::map<std::string, double> out;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto total = (*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM emails WHERE " + std::string(kOrdinary));
  if (!total) return std::unexpected(total.error());
  if (*total < std::max<std::int64_t>(min_email_count, 1)) return out;
  auto st = (*conn)->prepare(
      "WITH ordinary AS (SELECT id, from_email FROM emails WHERE " + std::string(kOrdinary) +
      "), pairs AS ("
      " SELECT id AS email_id, LOWER(SUBSTR(from_email, INSTR(from_email, '@') + 1)) AS domain FROM ordinary"
      " WHERE from_email LIKE '%@%'"
      " UNION"
      " SELECT r.email_id, LOWER(SUBSTR(r.email, INSTR(r.email, '@') + 1)) FROM email_recipients r"
      " JOIN ordinary o ON o.id = r.email_id WHERE r.email LIKE '%@%') "
      "SELECT domain, COUNT(DISTINCT email_id) FROM pairs GROUP BY domain");
  if (!st) return std::unexpected(st.error());
  std::map<std::string, std::int64_t> counts;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto domain = row.get<std::optional<std::string>>(0);
    if (!domain) return std::unexpected(domain.error());
    auto count = row.get<std::int64_t>(1);
    if (!count) return std::unexpected(count.error());
    auto normalized = core::unicode::ascii_lower(core::unicode::trim(domain->value_or("")));
    if (normalized.empty()) return {};
    counts[normalized] += *count;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  for (const auto& [domain, count] : counts) {
    double share = static_cast<double>(count) / static_cast<double>(*total);
    if (share > share_threshold) out.emplace(domain, share);
  }
  return out;
}

StoreResult<void> upsert_document(const ValidatedStore& store, const DocumentInsert& d) {
  std::optional<std::string> metadata;
  if (d.metadata) metadata = core::json::dump_compact(core::json::to_ordered(*d.metadata));
  auto content_ref = core::json::dump_compact(core::json::to_ordered(d.content_ref));
  auto now = repo_detail::unix_now(store);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, project_id, metadata_json, "
      "content_ref_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(doc_id) DO NOTHING",
      d.doc_id, d.doc_type, d.source_system, d.external_id, d.occurred_at, d.project_id, metadata, content_ref, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::vector<std::string>> list_open_canonical_topics_for_project(const ValidatedStore& store,
                                                                             std::int64_t project_id) {
  auto cutoff = store.clock().unix_seconds() - kOpenTopicWindowSecs;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT DISTINCT i.canonical_topic FROM graph_b_issues i"
      " JOIN emails e ON e.id = i.email_id"
      " JOIN email_project_tags t ON t.email_id = e.id"
      " LEFT JOIN email_features f ON f.email_id = e.id"
      " WHERE t.project_id = ? AND COALESCE(i.status, 'open') = 'open' AND i.canonical_topic IS NOT NULL"
      " AND COALESCE(e.effective_ts, e.received_at, e.sent_at, e.created_at) >= ?"
      " AND COALESCE(f.is_auto, 0) = 0",
      project_id, cutoff);
  if (!st) return std::unexpected(st.error());
  std::vector<std::string> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto topic = row.get<std::string>(0);
    if (!topic) return std::unexpected(topic.error());
    out.push_back(std::move(*topic));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<void> health_check(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->query_one<std::int64_t>("SELECT 1");
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
