// Imported CRM records, their mapping links and the deal and matter resolvers.
#include "parvix/store/repo_crm_records.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

void ExternalRecord::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("source_system", source_system)
      .required("source_object", source_object)
      .required("source_id", source_id)
      .optional("display_name", display_name)
      .optional("status", status)
      .optional("stage", stage)
      .optional("amount", amount)
      .optional("close_date", close_date)
      .optional("owner_id", owner_id)
      .optional("owner_name", owner_name)
      .optional("associated_company_source_id", associated_company_source_id)
      .optional("associated_company_name", associated_company_name)
      .optional("raw_json", raw_json)
      .optional("mapped_company_id", mapped_company_id)
      .optional("mapped_project_id", mapped_project_id)
      .optional("source_last_modified_at", source_last_modified_at)
      .required("last_seen_at", last_seen_at)
      .required("created_at", created_at)
      .required("updated_at", updated_at)
      .optional("forecast_category", forecast_category)
      .optional("probability", probability)
      .optional("deal_type", deal_type)
      .optional("next_step", next_step);
}

void ExternalRecord::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("source_system", source_system)
      .field("source_object", source_object)
      .field("source_id", source_id)
      .field("display_name", display_name)
      .field("status", status)
      .field("stage", stage)
      .field("amount", amount)
      .field("close_date", close_date)
      .field("owner_id", owner_id)
      .field("owner_name", owner_name)
      .field("associated_company_source_id", associated_company_source_id)
      .field("associated_company_name", associated_company_name)
      .field("raw_json", raw_json)
      .field("mapped_company_id", mapped_company_id)
      .field("mapped_project_id", mapped_project_id)
      .field("source_last_modified_at", source_last_modified_at)
      .field("last_seen_at", last_seen_at)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .field("forecast_category", forecast_category)
      .field("probability", probability)
      .field("deal_type", deal_type)
      .field("next_step", next_step);
}

namespace {

constexpr std::string_view kRecordColumns =
    "id, source_system, source_object, source_id, display_name, status, stage, amount, close_date, owner_id, "
    "owner_name, associated_company_source_id, associated_company_name, raw_json, mapped_company_id, "
    "mapped_project_id, source_last_modified_at, last_seen_at, created_at, updated_at, forecast_category, "
    "probability, deal_type, next_step";

// A column added after first release: a value that does not read as its type is absent.
template <class T>
std::optional<T> lenient(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<T>>(name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

StoreResult<ExternalRecord> row_to_external_record(const Row& row) {
  ExternalRecord r;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", r.id, e) && read_named(row, "source_system", r.source_system, e) &&
         read_named(row, "source_object", r.source_object, e) && read_named(row, "source_id", r.source_id, e) &&
         read_named(row, "display_name", r.display_name, e) && read_named(row, "status", r.status, e) &&
         read_named(row, "stage", r.stage, e) && read_named(row, "amount", r.amount, e) &&
         read_named(row, "close_date", r.close_date, e) && read_named(row, "owner_id", r.owner_id, e) &&
         read_named(row, "owner_name", r.owner_name, e) &&
         read_named(row, "associated_company_source_id", r.associated_company_source_id, e) &&
         read_named(row, "associated_company_name", r.associated_company_name, e) &&
         read_named(row, "raw_json", r.raw_json, e) && read_named(row, "mapped_company_id", r.mapped_company_id, e) &&
         read_named(row, "mapped_project_id", r.mapped_project_id, e) &&
         read_named(row, "source_last_modified_at", r.source_last_modified_at, e) &&
         read_named(row, "last_seen_at", r.last_seen_at, e) && read_named(row, "created_at", r.created_at, e) &&
         read_named(row, "updated_at", r.updated_at, e));
  if (e) return std::unexpected(std::move(*e));
  r.forecast_category = lenient<std::string>(row, "forecast_category");
  r.probability = lenient<double>(row, "probability");
  r.deal_type = lenient<std::string>(row, "deal_type");
  r.next_step = lenient<std::string>(row, "next_step");
  return r;
}

StoreResult<std::optional<ExternalRecord>> one_record(Statement& st) {
  auto more = st.step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<ExternalRecord>();
  auto r = row_to_external_record(st.row());
  if (!r) return std::unexpected(r.error());
  return std::optional<ExternalRecord>(std::move(*r));
}

// The trimmed query and its lower-cased contains pattern. Lower-casing is ASCII
// only, as SQLite's lower() on the stored side is.
struct DealQuery {
  std::string exact;
  std::string contains;
  std::string prefix;
};

std::optional<DealQuery> deal_query(std::string_view query) {
  auto trimmed = core::unicode::trim(query);
  if (trimmed.empty()) return std::nullopt;
  auto lower = core::unicode::ascii_lower(trimmed);
  return DealQuery{std::string(trimmed), "%" + lower + "%", lower + "%"};
}

// Matches of a deal query on the record aliased `er`: ?2 exact id, ?3 contains pattern.
constexpr std::string_view kDealMatch =
    "(er.source_id = ?2 OR lower(COALESCE(er.display_name, '')) LIKE ?3 "
    "OR lower(COALESCE(er.associated_company_name, '')) LIKE ?3)";

constexpr std::string_view kResolvedDealColumns =
    "er.source_id, er.display_name, er.associated_company_source_id, er.associated_company_name, "
    "er.mapped_project_id, p.name AS project_name";

StoreResult<core::ResolvedSalesforceDeal> row_to_resolved_deal(const Row& row) {
  core::ResolvedSalesforceDeal d;
  std::optional<StoreError> e;
  (void)(read_named(row, "source_id", d.opportunity_id, e) && read_named(row, "display_name", d.opportunity_name, e) &&
         read_named(row, "associated_company_source_id", d.account_id, e) &&
         read_named(row, "associated_company_name", d.account_name, e) &&
         read_named(row, "mapped_project_id", d.mapped_project_id, e) &&
         read_named(row, "project_name", d.mapped_project_name, e));
  if (e) return std::unexpected(std::move(*e));
  return d;
}

StoreResult<std::vector<core::ResolvedSalesforceDeal>> resolved_deals(Statement& st) {
  std::vector<core::ResolvedSalesforceDeal> out;
  auto r = st.for_each([&](const Row& row) -> StoreResult<void> {
    auto d = row_to_resolved_deal(row);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<void> set_mapping(const ValidatedStore& store, std::string_view sql, std::int64_t record_id,
                              std::optional<std::int64_t> target) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(sql, target, repo_detail::unix_now(store), record_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

StoreResult<std::int64_t> upsert_external_record(const ValidatedStore& store, const ExternalRecord& r) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO external_records (source_system, source_object, source_id, display_name, status, stage, amount, "
      "close_date, owner_id, owner_name, associated_company_source_id, associated_company_name, raw_json, "
      "mapped_company_id, mapped_project_id, source_last_modified_at, last_seen_at, created_at, updated_at, "
      "forecast_category, probability, deal_type, next_step) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_system, source_object, source_id) DO UPDATE SET display_name = excluded.display_name, "
      "status = excluded.status, stage = excluded.stage, amount = excluded.amount, close_date = excluded.close_date, "
      "owner_id = excluded.owner_id, owner_name = excluded.owner_name, "
      "associated_company_source_id = excluded.associated_company_source_id, "
      "associated_company_name = excluded.associated_company_name, raw_json = excluded.raw_json, "
      "source_last_modified_at = excluded.source_last_modified_at, last_seen_at = excluded.last_seen_at, "
      "updated_at = excluded.updated_at, forecast_category = excluded.forecast_category, "
      "probability = excluded.probability, deal_type = excluded.deal_type, next_step = excluded.next_step "
      "RETURNING id",
      r.source_system, r.source_object, r.source_id, r.display_name, r.status, r.stage, r.amount, r.close_date,
      r.owner_id, r.owner_name, r.associated_company_source_id, r.associated_company_name, r.raw_json,
      r.mapped_company_id, r.mapped_project_id, r.source_last_modified_at, r.last_seen_at, r.created_at,
      r.updated_at, r.forecast_category, r.probability, r.deal_type, r.next_step);
}

StoreResult<std::vector<ExternalRecord>> list_external_records(const ValidatedStore& store,
                                                               std::string_view source_system,
                                                               const std::optional<std::string>& source_object,
                                                               std::int64_t limit, std::int64_t offset) {
  static const std::string sql = "SELECT " + std::string(kRecordColumns) +
                                 " FROM external_records WHERE source_system = ?1 "
                                 "AND (?2 IS NULL OR source_object = ?2) "
                                 "ORDER BY updated_at DESC, id DESC LIMIT ?3 OFFSET ?4";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, source_system, source_object, limit, offset);
  if (!st) return std::unexpected(st.error());
  std::vector<ExternalRecord> out;
  auto r = st->for_each([&](const Row& row) {
    auto rec = row_to_external_record(row);
    if (rec) {
      out.push_back(std::move(*rec));
      return;
    }
    spdlog::warn("crm records: skipped a record that cannot be read id={} error={}",
                 row.get_or<std::int64_t>("id", 0), rec.error().text());
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::optional<ExternalRecord>> get_external_record_by_source(const ValidatedStore& store,
                                                                         std::string_view source_system,
                                                                         std::string_view source_object,
                                                                         std::string_view source_id) {
  static const std::string sql = "SELECT " + std::string(kRecordColumns) +
                                 " FROM external_records WHERE source_system = ? AND source_object = ? "
                                 "AND source_id = ?";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, source_system, source_object, source_id);
  if (!st) return std::unexpected(st.error());
  return one_record(*st);
}

StoreResult<std::optional<ExternalRecord>> get_external_deal_for_project(const ValidatedStore& store,
                                                                         std::int64_t project_id) {
  static const std::string sql = "SELECT " + std::string(kRecordColumns) +
                                 " FROM external_records WHERE mapped_project_id = ? "
                                 "AND source_system = 'salesforce' AND source_object = 'deal' "
                                 "ORDER BY updated_at DESC, id DESC LIMIT 1";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, project_id);
  if (!st) return std::unexpected(st.error());
  return one_record(*st);
}

StoreResult<std::optional<std::pair<std::string, std::string>>> get_crm_deal_link_for_project(
    const ValidatedStore& store, std::int64_t project_id) {
  using Link = std::pair<std::string, std::string>;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT source_system, source_id FROM external_records WHERE mapped_project_id = ? AND source_object = 'deal' "
      "AND source_system IN ('salesforce', 'hubspot') ORDER BY updated_at DESC, id DESC LIMIT 1",
      project_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<Link>();
  Link link;
  std::optional<StoreError> e;
  (void)(read_named(st->row(), "source_system", link.first, e) && read_named(st->row(), "source_id", link.second, e));
  if (e) return std::unexpected(std::move(*e));
  return std::optional<Link>(std::move(link));
}

StoreResult<std::optional<std::int64_t>> get_mapped_project_id_for_external(const ValidatedStore& store,
                                                                            std::string_view source_system,
                                                                            std::string_view source_object,
                                                                            std::string_view source_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto v = (*conn)->query_optional<std::optional<std::int64_t>>(
      "SELECT mapped_project_id FROM external_records WHERE source_system = ? AND source_object = ? "
      "AND source_id = ?",
      source_system, source_object, source_id);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::int64_t>();
  return **v;
}

StoreResult<void> update_external_record_company_mapping(const ValidatedStore& store, std::int64_t record_id,
                                                         std::optional<std::int64_t> company_id) {
  return set_mapping(store, "UPDATE external_records SET mapped_company_id = ?, updated_at = ? WHERE id = ?",
                     record_id, company_id);
}

StoreResult<void> update_external_record_project_mapping(const ValidatedStore& store, std::int64_t record_id,
                                                         std::optional<std::int64_t> project_id) {
  return set_mapping(store, "UPDATE external_records SET mapped_project_id = ?, updated_at = ? WHERE id = ?",
                     record_id, project_id);
}

StoreResult<std::optional<core::ResolvedSalesforceDeal>> resolve_crm_deal(const ValidatedStore& store,
                                                                          std::string_view source_system,
                                                                          std::string_view query) {
  using Out = std::optional<core::ResolvedSalesforceDeal>;
  auto q = deal_query(query);
  if (!q) return Out();
  static const std::string sql = "SELECT " + std::string(kResolvedDealColumns) +
                                 " FROM external_records er LEFT JOIN projects p ON p.id = er.mapped_project_id "
                                 "WHERE er.source_system = ?1 AND er.source_object = 'deal' AND " +
                                 std::string(kDealMatch) +
                                 " ORDER BY (er.source_id = ?2) DESC, er.updated_at DESC, er.id DESC LIMIT 1";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, source_system, q->exact, q->contains);
  if (!st) return std::unexpected(st.error());
  auto rows = resolved_deals(*st);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return Out();
  return Out(std::move(rows->front()));
}

StoreResult<std::vector<core::ResolvedSalesforceDeal>> search_crm_deals(const ValidatedStore& store,
                                                                        std::string_view source_system,
                                                                        std::string_view query, std::int64_t limit) {
  auto q = deal_query(query);
  if (!q) return std::vector<core::ResolvedSalesforceDeal>{};
  static const std::string sql =
      "SELECT " + std::string(kResolvedDealColumns) +
      " FROM external_records er LEFT JOIN projects p ON p.id = er.mapped_project_id "
      "WHERE er.source_system = ?1 AND er.source_object = 'deal' AND " +
      std::string(kDealMatch) +
      " ORDER BY (er.source_id = ?2) DESC, (lower(COALESCE(er.display_name, '')) LIKE ?4) DESC, "
      "(lower(COALESCE(er.associated_company_name, '')) LIKE ?4) DESC, er.updated_at DESC, er.id DESC LIMIT ?5";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, source_system, q->exact, q->contains, q->prefix, limit);
  if (!st) return std::unexpected(st.error());
  return resolved_deals(*st);
}

StoreResult<std::optional<core::ResolvedSalesforceDeal>> resolve_salesforce_deal(const ValidatedStore& store,
                                                                                 std::string_view query) {
  return resolve_crm_deal(store, "salesforce", query);
}

StoreResult<std::optional<ResolvedClioMatter>> resolve_clio_matter(const ValidatedStore& store,
                                                                   std::string_view query) {
  using Out = std::optional<ResolvedClioMatter>;
  auto q = deal_query(query);
  if (!q) return Out();
  static const std::string sql =
      "SELECT er.source_id, er.display_name, er.status, er.stage, er.associated_company_source_id, "
      "er.associated_company_name, er.mapped_project_id, p.name AS project_name, "
      "client.mapped_company_id AS client_company_id, co.name AS client_company_name "
      "FROM external_records er LEFT JOIN projects p ON p.id = er.mapped_project_id "
      "LEFT JOIN external_records client ON client.source_system = 'clio' AND client.source_object = 'client' "
      "AND client.source_id = er.associated_company_source_id "
      "LEFT JOIN companies co ON co.id = client.mapped_company_id "
      "WHERE er.source_system = 'clio' AND er.source_object = 'matter' AND " +
      std::string(kDealMatch) + " ORDER BY (er.source_id = ?2) DESC, er.updated_at DESC, er.id DESC LIMIT 1";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  // ?1 is unused by this statement; the match clause numbers its own parameters.
  auto st = (*conn)->prepare(sql, nullptr, q->exact, q->contains);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return Out();
  const Row row = st->row();
  ResolvedClioMatter m;
  std::optional<StoreError> e;
  (void)(read_named(row, "source_id", m.matter_id, e) && read_named(row, "display_name", m.matter_name, e) &&
         read_named(row, "status", m.status, e) && read_named(row, "stage", m.stage, e) &&
         read_named(row, "associated_company_source_id", m.client_id, e) &&
         read_named(row, "associated_company_name", m.client_name, e) &&
         read_named(row, "mapped_project_id", m.mapped_project_id, e) &&
         read_named(row, "project_name", m.mapped_project_name, e) &&
         read_named(row, "client_company_id", m.mapped_client_company_id, e) &&
         read_named(row, "client_company_name", m.mapped_client_company_name, e));
  if (e) return std::unexpected(std::move(*e));
  return Out(std::move(m));
}

StoreResult<std::set<std::int64_t>> crm_closed_deal_project_ids(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT DISTINCT p.id FROM projects p JOIN external_records er "
      "ON p.external_source = lower(er.source_system) || ':deal:' || er.source_id "
      "WHERE er.source_object = 'deal' AND substr(lower(COALESCE(er.status, '')), 1, 6) = 'closed'");
  if (!st) return std::unexpected(st.error());
  std::set<std::int64_t> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto id = row.get<std::int64_t>(0);
    if (!id) return std::unexpected(id.error());
    out.insert(*id);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::map<std::string, std::int64_t>> uploads_per_opportunity(const ValidatedStore& store) {
  static constexpr std::string_view kPrefix = "salesforce:deal:";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT p.external_source, COUNT(*) FROM email_filing_log f JOIN projects p ON p.id = f.project_id "
      "WHERE f.connector_id = 'salesforce' AND f.status = 'uploaded' AND p.external_source LIKE 'salesforce:deal:%' "
      "GROUP BY p.external_source");
  if (!st) return std::unexpected(st.error());
  std::map<std::string, std::int64_t> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto key = row.get<std::string>(0);
    auto n = row.get<std::int64_t>(1);
    if (!key) return std::unexpected(key.error());
    if (!n) return std::unexpected(n.error());
    // LIKE ignores letter case; the key must begin with the prefix exactly.
    if (key->starts_with(kPrefix)) out[key->substr(kPrefix.size())] += *n;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace parvix::store
