#pragma once
// The detail view of one company, and the CRM deal fields and close date of a
// project.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/person_profile.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

struct CompanyRow {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> registrable_domain;
  std::optional<std::string> company_type;  // the column `type`
  std::optional<std::string> status;
  std::optional<std::string> website_url;
  std::optional<std::string> legal_name;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "CompanyRow";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const CompanyRow&) const = default;
};

struct CompanyDetailsView {
  CompanyRow company;
  std::vector<std::string> domains;
  std::optional<PersonCrmSummary> summary;
  std::vector<PersonTouchpoint> touchpoints;

  static constexpr std::string_view json_name = "CompanyDetailsView";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const CompanyDetailsView&) const = default;
};

struct DealCrmFields {
  std::optional<std::string> source_system;
  std::optional<std::string> stage;
  std::optional<std::string> status;
  std::optional<double> amount;
  std::optional<std::int64_t> close_date;
  std::optional<std::string> owner_name;
  std::optional<double> probability;
  std::optional<std::string> forecast_category;
  std::optional<std::string> deal_type;
  std::optional<std::string> next_step;
  std::optional<std::int64_t> source_last_modified_at;

  static constexpr std::string_view json_name = "DealCrmFields";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const DealCrmFields&) const = default;
};

// A row carrying the eight columns of `CompanyRow` (`type` as the company
// type), read by name.
StoreResult<CompanyRow> row_to_company_row(const Row& row);

// A missing company is the database's missing-row error. The touch summary
// falls back to null and the touchpoints to an empty list.
StoreResult<CompanyDetailsView> get_company_details(const ValidatedStore& store, std::int64_t company_id);

// The last modified CRM deal or opportunity mapped to the project.
StoreResult<std::optional<DealCrmFields>> get_deal_crm_fields(const ValidatedStore& store, std::int64_t project_id);

// The close date of the last modified CRM record of the project that has one.
StoreResult<std::optional<std::int64_t>> get_project_close_date(const ValidatedStore& store, std::int64_t project_id);

}  // namespace parvix::store
