#pragma once
// Connector configurations with their sync schedule, sync state, sync runs and
// the import counts and CRM diagnostics of the connector views.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/connector_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::core::json {
template <>
struct EnumTable<store::AuthKind> {
  static constexpr std::string_view name = "AuthKind";
  static constexpr std::array<EnumEntry<store::AuthKind>, 2> entries{{
      {store::AuthKind::OAuth, "OAuth", "OAuth", {}},
      {store::AuthKind::ApiKey, "ApiKey", "ApiKey", {}},
  }};
};
}  // namespace parvix::core::json

namespace parvix::store {

// One `connector_configs` row. The two JSON columns are the callers' text.
struct ConnectorConfig {
  std::string connector_id;
  bool is_enabled = false;
  AuthKind auth_kind = AuthKind::ApiKey;
  std::optional<std::string> config_json;
  std::optional<std::string> schedule_json;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "ConnectorConfig";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ConnectorConfig&) const = default;
};

// When a connector syncs by itself. Reads "enabled" (true when absent),
// "frequency_minutes" and the older "frequency_hours" (null counts as absent):
// minutes win, else hours × 60 (saturating), else 360. A repeated key or a
// value of another type makes the text unreadable.
struct SyncSchedule {
  bool enabled = true;
  std::uint32_t frequency_minutes = 360;

  static constexpr std::string_view json_name = "SyncSchedule";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SyncSchedule&) const = default;
};

// The schedule of a stored `schedule_json` text.
core::CoreResult<SyncSchedule> read_sync_schedule(std::string_view text);

// One `connector_sync_state` row.
struct ConnectorSyncState {
  std::string connector_id;
  std::optional<std::int64_t> last_full_sync_at;
  std::optional<std::int64_t> last_delta_sync_at;
  std::optional<std::string> cursor_json;
  std::optional<std::string> last_error;
  std::optional<std::int64_t> last_error_at;
  std::optional<std::int64_t> last_success_at;

  bool operator==(const ConnectorSyncState&) const = default;
};

// What closes a sync run.
struct SyncRunFinish {
  std::string status;
  std::int64_t records_imported = 0;
  std::int64_t records_processed = 0;
  std::int64_t records_skipped = 0;
  std::int64_t records_failed = 0;
  std::int64_t outbound_created = 0;
  std::int64_t outbound_updated = 0;
  std::int64_t outbound_failed = 0;
  bool is_delta = false;
  std::vector<std::string> warnings;
  std::optional<std::string> error_message;
  std::optional<std::string> pass_breakdown_json;
};

// The import counts of the connector list ("import_counts").
struct ConnectorImportCounts {
  std::int64_t deals = 0;
  std::int64_t companies = 0;
  std::int64_t contacts = 0;
  std::int64_t projects_mapped = 0;
  std::int64_t emails = 0;

  static constexpr std::string_view json_name = "ConnectorImportCounts";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ConnectorImportCounts&) const = default;
};

// The CRM diagnostics of the Salesforce and HubSpot views.
struct SalesforceDiagnostics {
  std::int64_t opportunities_synced = 0;
  std::int64_t opportunities_mapped = 0;
  std::int64_t accounts_synced = 0;
  std::int64_t accounts_mapped = 0;
  std::int64_t emails_total = 0;
  std::int64_t emails_tagged = 0;
  std::int64_t emails_untagged = 0;
  std::int64_t opp_emails = 0;
  std::int64_t account_emails = 0;

  static constexpr std::string_view json_name = "SalesforceDiagnostics";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SalesforceDiagnostics&) const = default;
};

// The configuration of one connector. A row that cannot be read is the decode error.
StoreResult<std::optional<ConnectorConfig>> get_connector_config(const ValidatedStore& store,
                                                                 std::string_view connector_id);
// Every configuration by connector id; a row that cannot be read is left out
// with a warning, so one damaged row never hides the others.
StoreResult<std::vector<ConnectorConfig>> list_connector_configs(const ValidatedStore& store);
// Inserts the configuration or updates everything but `created_at`; absent JSON
// texts are stored as NULL.
StoreResult<void> save_connector_config(const ValidatedStore& store, const ConnectorConfig& config);
StoreResult<void> delete_connector_config(const ValidatedStore& store, std::string_view connector_id);

StoreResult<std::optional<ConnectorSyncState>> get_connector_sync_state(const ValidatedStore& store,
                                                                        std::string_view connector_id);
// Replaces the connector's whole sync state row.
StoreResult<void> save_connector_sync_state(const ValidatedStore& store, const ConnectorSyncState& state);

// Opens a "running" run started now; its id.
StoreResult<std::int64_t> start_sync_run(const ValidatedStore& store, std::string_view connector_id,
                                         std::string_view trigger_source);
// Closes the run: final status, counts, and the duration from its start to now.
StoreResult<void> finish_sync_run(const ValidatedStore& store, std::int64_t run_id, const SyncRunFinish& finish);
// The connector's runs, newest first.
StoreResult<std::vector<SyncRun>> list_sync_runs(const ValidatedStore& store, std::string_view connector_id,
                                                 std::int64_t limit, std::int64_t offset);

StoreResult<std::int64_t> count_external_records(const ValidatedStore& store, std::string_view source_system,
                                                  const std::optional<std::string>& source_object);
// Never fails: a count that cannot be taken is 0.
ConnectorImportCounts get_connector_import_counts(const ValidatedStore& store, std::string_view connector_id);
StoreResult<SalesforceDiagnostics> crm_diagnostics(const ValidatedStore& store, std::string_view source_system,
                                                   std::string_view deal_object, std::string_view company_object);

}  // namespace parvix::store
