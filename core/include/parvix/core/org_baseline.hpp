#pragma once
// The organisation baseline as this device last received it and what the device
// did with it, cached in org_baseline.json; plus the two rules many callers
// share: the secret slot that holds an AI provider's API key, and the word that
// says where the key of a logged AI call came from.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/ai_config.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/error.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core::org_baseline {

inline constexpr std::string_view kFileName = "org_baseline.json";

// Values of OrgBaselineState::source.
inline constexpr std::string_view kSourceDefault = "default";
inline constexpr std::string_view kSourceTenant = "tenant";

// Where the key of a logged AI call came from.
inline constexpr std::string_view kKeySourceUser = "user";
inline constexpr std::string_view kKeySourceOrg = "org";
inline constexpr std::string_view kKeySourceJorv = "jorv";

// The settings values of a baseline. Values are carried as given; their words
// and ranges are checked where a baseline is applied. Absent fields are left
// out when written; a null reads as absent.
struct OrgBaselineFields {
  std::optional<std::string> business_type;
  std::optional<std::string> ai_provider;
  std::optional<std::string> ai_model;
  std::optional<std::string> routing_mode;
  std::optional<std::string> tier_preset;
  std::optional<std::string> embeddings_source;
  std::optional<std::map<std::string, std::string>> gap_checklist_overrides;
  std::optional<std::vector<std::string>> disqualification_signals;
  std::optional<std::map<std::string, std::vector<std::string>>> critical_gap_keyword_overrides;
  std::optional<json::Value> scoring_param_overrides;
  std::optional<json::Value> vocabulary_exclusions;
  std::optional<std::string> gating_mode;
  std::optional<std::uint32_t> sent_allowlist_scope_days;
  std::optional<std::string> sent_allowlist_refresh_policy;
  std::optional<std::uint32_t> sent_allowlist_min_emails;
  std::optional<bool> sent_allowlist_include_subdomains;
  std::optional<bool> sent_allowlist_exempt_internal_domains;
  std::optional<json::Value> writing_rules;
  std::optional<std::int64_t> cloud_daily_token_budget;
  std::optional<json::Value> knowledge_base;
  std::optional<bool> telemetry_auto_submit;

  static constexpr std::string_view json_name = "OrgBaselineFields";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const OrgBaselineFields&) const = default;
};

// One published baseline.
struct OrgBaseline {
  std::int64_t version = 0;
  std::vector<std::string> locked_fields;
  OrgBaselineFields fields;
  std::optional<std::string> ai_api_key_enc;    // sealed organisation key, Base64
  std::optional<std::string> ai_api_key_nonce;  // Base64 of the 12-byte nonce
  std::optional<std::string> ai_provider;       // key text of the sealed key's provider
  bool ai_key_excluded = false;
  std::optional<std::string> published_by_email;

  static constexpr std::string_view json_name = "OrgBaseline";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const OrgBaseline&) const = default;
};

// The whole content of org_baseline.json; the member initialisers give the
// default state.
struct OrgBaselineState {
  std::optional<OrgBaseline> baseline;
  std::int64_t applied_version = 0;
  std::string source = std::string(kSourceDefault);
  std::vector<std::string> overridden_fields;
  std::int64_t fetched_at = 0;
  bool can_publish = false;
  std::optional<std::string> org_key_slot;

  static constexpr std::string_view json_name = "OrgBaselineState";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const OrgBaselineState&) const = default;
};

// Reads baseline fields from a JSON text or from the raw bytes of a response
// body, with the same result. The error names the line and column of a syntax
// fault.
CoreResult<OrgBaselineFields> read_org_baseline_fields(std::string_view text);
CoreResult<OrgBaselineFields> read_org_baseline_fields(std::span<const std::uint8_t> bytes);

// The stored state; never fails. A missing file gives the default state. A file
// that is present but does not read also gives the default state, after a
// warning and after its text has been kept beside it as
// "org_baseline.json.unreadable-<unix seconds>" (once per distinct content).
OrgBaselineState load_org_baseline_state(const Clock& clock = system_clock());

// Replaces org_baseline.json in one step (pretty JSON, owner-only, folders
// 0700). A present file that does not read is kept aside first, as on loading.
// The error message is the operating system's text.
CoreResult<void> save_org_baseline_state(const OrgBaselineState& state, const Clock& clock = system_clock());

// Records that the user changed a baseline field locally, unless the baseline
// locks it or it is recorded already. Names compare byte for byte.
void mark_field_overridden(OrgBaselineState& state, std::string_view field);

// The provider's key text: its ASCII letters and digits, lower-cased, in order
// ("Azure OpenAI" and "azure_open_ai" both give "azureopenai").
std::string canonical_provider_key(std::string_view provider);

// "ai_provider_" + key text + "_api_key".
std::string ai_provider_secret_slot(std::string_view provider);

// "jorv" for any name that starts with the proxy's name (after trimming,
// A-Z lower-casing and dropping spaces, "-" and "_"); "org" when the state's
// org_key_slot is this provider's slot; else "user".
std::string_view key_source_for_provider(const OrgBaselineState& state, std::string_view provider);

// The known key when there is one (even empty), else the key in the provider's
// secret slot, else none. A failing secret store counts as no key.
std::optional<std::string> provider_api_key_or_secret(const std::optional<std::string>& known, AiProvider provider);

}  // namespace parvix::core::org_baseline
