#pragma once
// The local copy of imported CRM records: writing an import, the two mapping
// links, deal and matter resolution, closed deals and uploads per opportunity.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/crm_deal_results.hpp"
#include "parvix/core/json.hpp"
#include "parvix/store/connector_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One `external_records` row (`id` 0 before it is stored).
struct ExternalRecord {
  std::int64_t id = 0;
  std::string source_system;
  std::string source_object;
  std::string source_id;
  std::optional<std::string> display_name;
  std::optional<std::string> status;
  std::optional<std::string> stage;
  std::optional<double> amount;
  std::optional<std::int64_t> close_date;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_name;
  std::optional<std::string> associated_company_source_id;
  std::optional<std::string> associated_company_name;
  std::optional<std::string> raw_json;
  std::optional<std::int64_t> mapped_company_id;
  std::optional<std::int64_t> mapped_project_id;
  std::optional<std::int64_t> source_last_modified_at;
  std::int64_t last_seen_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> forecast_category;
  std::optional<double> probability;
  std::optional<std::string> deal_type;
  std::optional<std::string> next_step;

  static constexpr std::string_view json_name = "ExternalRecord";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ExternalRecord&) const = default;
};

// Stores one imported record under (source system, object, id): a new row takes
// every column; an existing row takes the CRM's fields and times but keeps its
// id, `created_at` and both mapping links. The row's id.
StoreResult<std::int64_t> upsert_external_record(const ValidatedStore& store, const ExternalRecord& record);

// The system's records, optionally of one object kind, most recently updated
// first. A row that cannot be read is left out with a warning.
StoreResult<std::vector<ExternalRecord>> list_external_records(const ValidatedStore& store,
                                                               std::string_view source_system,
                                                               const std::optional<std::string>& source_object,
                                                               std::int64_t limit, std::int64_t offset);
StoreResult<std::optional<ExternalRecord>> get_external_record_by_source(const ValidatedStore& store,
                                                                         std::string_view source_system,
                                                                         std::string_view source_object,
                                                                         std::string_view source_id);
// The project's most recently updated Salesforce deal.
StoreResult<std::optional<ExternalRecord>> get_external_deal_for_project(const ValidatedStore& store,
                                                                         std::int64_t project_id);
// (source system, deal id) of the project's latest Salesforce or HubSpot deal.
StoreResult<std::optional<std::pair<std::string, std::string>>> get_crm_deal_link_for_project(
    const ValidatedStore& store, std::int64_t project_id);
StoreResult<std::optional<std::int64_t>> get_mapped_project_id_for_external(const ValidatedStore& store,
                                                                            std::string_view source_system,
                                                                            std::string_view source_object,
                                                                            std::string_view source_id);
// Sets (or with none, clears) one link of the record and stamps `updated_at`.
StoreResult<void> update_external_record_company_mapping(const ValidatedStore& store, std::int64_t record_id,
                                                         std::optional<std::int64_t> company_id);
StoreResult<void> update_external_record_project_mapping(const ValidatedStore& store, std::int64_t record_id,
                                                         std::optional<std::int64_t> project_id);

// The deal of the system whose id equals the trimmed query, else the most
// recently updated one whose name or account name contains it.
StoreResult<std::optional<core::ResolvedSalesforceDeal>> resolve_crm_deal(const ValidatedStore& store,
                                                                          std::string_view source_system,
                                                                          std::string_view query);
// Deals matching the query: exact id, then name prefix, then account name
// prefix, then the most recently updated; at most `limit`.
StoreResult<std::vector<core::ResolvedSalesforceDeal>> search_crm_deals(const ValidatedStore& store,
                                                                        std::string_view source_system,
                                                                        std::string_view query, std::int64_t limit);
StoreResult<std::optional<core::ResolvedSalesforceDeal>> resolve_salesforce_deal(const ValidatedStore& store,
                                                                                 std::string_view query);
StoreResult<std::optional<ResolvedClioMatter>> resolve_clio_matter(const ValidatedStore& store,
                                                                   std::string_view query);

// Projects whose CRM deal (joined through "<system>:deal:<id>") has a status
// beginning with "closed".
StoreResult<std::set<std::int64_t>> crm_closed_deal_project_ids(const ValidatedStore& store);
// Uploaded Salesforce filings per opportunity id.
StoreResult<std::map<std::string, std::int64_t>> uploads_per_opportunity(const ValidatedStore& store);

}  // namespace parvix::store
