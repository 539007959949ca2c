#pragma once
// The CRM connector's identity, import configuration, resumable cursor and the
// per-pass counts of a CRM mail sync.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/crm_filing_config.hpp"
#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"

namespace parvix::store {

enum class ConnectorId : std::uint8_t { Salesforce, HubSpot, Clio };
enum class SyncDirection : std::uint8_t { InboundOnly, OutboundOnly, Bidirectional };

// "salesforce", "hubspot" or "clio", compared after lower-casing; anything
// else fails with "Unknown connector: " and the text as given.
std::expected<ConnectorId, std::string> connector_id_from_str(std::string_view text);
std::string_view connector_id_text(ConnectorId id);

// The default CRM object a filed mail becomes.
std::string email_filing_object_default();

struct ImportConfig {
  std::vector<std::string> objects;
  bool store_raw_json = false;
  bool active_only = false;
  std::optional<std::uint32_t> time_range_months;
  std::optional<std::string> status_filter;
  std::optional<std::int64_t> closed_grace_days;
  std::map<std::string, std::vector<std::string>> field_mappings;
  SyncDirection sync_direction = SyncDirection::InboundOnly;
  core::OutboundSyncConfig outbound_sync;
  bool verbose_logging = false;
  std::optional<std::uint32_t> gong_transcript_batch_size;
  core::EmailFilingConfig email_filing;

  static constexpr std::string_view json_name = "ImportConfig";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ImportConfig&) const = default;
};

// The import configuration in `connector_configs.config_json`.
core::CoreResult<ImportConfig> import_config_from_text(std::string_view text);

// A connector's resumable position.
struct SyncCursor {
  std::optional<std::int64_t> last_modified_at;
  std::optional<std::string> page_token;
  std::map<std::string, std::string> object_cursors;

  static constexpr std::string_view json_name = "SyncCursor";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SyncCursor&) const = default;
};

// The per-pass counts of one CRM mail sync.
struct EmailPassBreakdown {
  std::uint64_t opp_emails_fetched = 0;
  std::uint64_t opp_tasks_fetched = 0;
  std::uint64_t opp_tasks_dedup = 0;
  std::uint64_t acct_emails_fetched = 0;
  std::uint64_t acct_tasks_fetched = 0;
  std::uint64_t acct_tasks_dedup = 0;
  std::uint64_t retagged = 0;
  std::uint64_t attachments_synced = 0;
  std::uint64_t attachments_deduped = 0;
  std::uint64_t activities_fetched = 0;
  std::uint64_t activities_stored = 0;
  std::uint64_t activities_tagged = 0;

  static constexpr std::string_view json_name = "EmailPassBreakdown";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const EmailPassBreakdown&) const = default;
};

}  // namespace parvix::store

namespace parvix::core::json {
template <>
struct EnumTable<store::SyncDirection> {
  using T = store::SyncDirection;
  static constexpr std::string_view name = "SyncDirection";
  static constexpr std::array<EnumEntry<T>, 3> entries{{
      {T::InboundOnly, "inbound_only", "InboundOnly"},
      {T::OutboundOnly, "outbound_only", "OutboundOnly"},
      {T::Bidirectional, "bidirectional", "Bidirectional"},
  }};
};
}  // namespace parvix::core::json
