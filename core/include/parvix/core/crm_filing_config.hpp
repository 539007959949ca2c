#pragma once
// Two members of a CRM connector's import configuration: the write-back of
// local items to the CRM ("outbound_sync") and the filing of mailbox mail to
// CRM objects ("email_filing").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

// The initialisers are the record used when "outbound_sync" is absent. When the
// key is present, every field must be given.
struct OutboundSyncConfig {
  bool enabled = false;
  bool push_tasks = true;
  bool push_commitments = true;
  bool push_events = true;
  bool push_decisions = false;
  bool require_project_linked = true;
  double min_confidence = 0.7;
  bool dry_run = true;

  static constexpr std::string_view json_name = "OutboundSyncConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const OutboundSyncConfig&) const = default;
};

// Every key is optional; the initialisers are the values of absent keys and the
// record used when "email_filing" is absent.
struct EmailFilingConfig {
  bool enabled = false;
  bool dry_run = true;
  std::string filing_object = "auto";
  std::uint32_t max_per_run = 200;
  std::optional<std::uint32_t> time_range_months;
  std::optional<std::int64_t> file_emails_received_after;
  std::vector<std::string> allowed_opportunity_ids;
  std::optional<std::uint32_t> max_total_uploads;
  std::optional<std::uint32_t> max_uploads_per_opportunity;

  static constexpr std::string_view json_name = "EmailFilingConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const EmailFilingConfig&) const = default;
};

}  // namespace parvix::core
