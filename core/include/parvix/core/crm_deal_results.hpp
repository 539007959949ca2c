#pragma once
// Results of the CRM deal lookup commands as the window receives them: a deal
// resolved to its local project, the local picture of one deal with its mail
// rows, and the encoding of optional and list results.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

// A CRM deal resolved to a local project.
struct ResolvedSalesforceDeal {
  std::string opportunity_id;
  std::optional<std::string> opportunity_name;
  std::optional<std::string> account_id;
  std::optional<std::string> account_name;
  std::optional<std::int64_t> mapped_project_id;  // none when the deal is not linked
  std::optional<std::string> mapped_project_name;

  static constexpr std::string_view json_name = "ResolvedSalesforceDeal";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ResolvedSalesforceDeal&) const = default;
};

// One mail of a deal as the deal inspection lists it.
struct SyncedEmailRow {
  std::int64_t id = 0;
  std::optional<std::string> subject;
  std::optional<std::string> from_email;
  std::optional<std::string> from_name;
  std::optional<std::int64_t> message_date;
  std::string direction;
  std::string source_message_id;
  std::optional<std::string> source;
  std::string source_type;
  std::vector<std::string> tagged_project_names;
  std::vector<std::int64_t> tagged_project_ids;

  static constexpr std::string_view json_name = "SyncedEmailRow";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const SyncedEmailRow&) const = default;
};

// The local picture of one CRM deal.
struct DealInspectorSnapshot {
  ResolvedSalesforceDeal deal;
  std::int64_t opp_emails_stored = 0;
  std::int64_t account_emails_stored = 0;
  std::int64_t tagged_to_this_deal = 0;
  std::int64_t tagged_to_other_projects = 0;
  std::int64_t untagged = 0;
  std::vector<SyncedEmailRow> last_emails;

  static constexpr std::string_view json_name = "DealInspectorSnapshot";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const DealInspectorSnapshot&) const = default;
};

// Compact JSON of a command result: an absent result is "null", an empty list "[]".
template <class T>
std::string command_result_json(const T& result) {
  return json::to_compact(result);
}

}  // namespace parvix::core
