#pragma once
// Records the connectors, their sync runs and the CRM lookups share: the kind of
// credentials, one sync run row and a resolved Clio matter.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::store {

// How a connector authenticates. Written to `connector_configs` and to JSON as
// "OAuth" or "ApiKey".
enum class AuthKind { OAuth, ApiKey };

// "oauth" or "api_key" in any letter case; anything else (the written names
// "ApiKey" included) fails with "Unknown auth kind: " and the text as given.
std::expected<AuthKind, std::string> auth_kind_from_str(std::string_view text);
// "OAuth" or "ApiKey".
std::string_view auth_kind_name(AuthKind kind);
// The stored column read leniently: OAuth when the text reads as "oauth", else ApiKey.
AuthKind auth_kind_from_column(std::string_view text);

// One `sync_runs` row; the three JSON columns pass through as text.
struct SyncRun {
  std::int64_t id = 0;
  std::string connector_id;
  std::string trigger_source;
  std::string status;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t records_imported = 0;
  std::int64_t records_processed = 0;
  std::int64_t records_skipped = 0;
  std::int64_t records_failed = 0;
  std::int64_t outbound_created = 0;
  std::int64_t outbound_updated = 0;
  std::int64_t outbound_failed = 0;
  bool is_delta = false;
  std::optional<std::string> warnings_json;
  std::optional<std::string> error_message;
  std::optional<std::string> pass_breakdown_json;

  static constexpr std::string_view json_name = "SyncRun";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SyncRun&) const = default;
};

// A Clio matter found by number or name, with what it maps to locally.
struct ResolvedClioMatter {
  std::string matter_id;
  std::optional<std::string> matter_name;
  std::optional<std::string> status;
  std::optional<std::string> stage;
  std::optional<std::string> client_id;
  std::optional<std::string> client_name;
  std::optional<std::int64_t> mapped_project_id;
  std::optional<std::string> mapped_project_name;
  std::optional<std::int64_t> mapped_client_company_id;
  std::optional<std::string> mapped_client_company_name;

  static constexpr std::string_view json_name = "ResolvedClioMatter";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ResolvedClioMatter&) const = default;
};

}  // namespace parvix::store
