#pragma once
// The tenant's feature profile and its e-mail filing policy, cached per user in
// feature_profile.json, with the small policy questions asked of it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core {

enum class FeatureProfile : std::uint8_t { Full = 0, EmailFiling = 1 };

// How a mail matching several opportunities is filed.
enum class MultiOppPolicy : std::uint8_t { TagAll = 0, MostRecentOpen = 1, Suggest = 2 };

// Filing uses these caps when the policy gives none; a cap of 0 means no cap.
inline constexpr std::uint32_t kDefaultMaxTotalUploads = 200;
inline constexpr std::uint32_t kDefaultMaxUploadsPerOpportunity = 50;

// The tenant's e-mail filing policy. Every key is optional when read.
struct EmailFilingOptions {
  bool email_filing_enabled = false;
  std::vector<std::string> user_allowlist;
  MultiOppPolicy multi_opp_policy = MultiOppPolicy::TagAll;
  bool rag_enabled = false;
  bool knowledge_graph_enabled = false;
  std::vector<std::string> knowledge_graph_user_allowlist;
  bool debug_collection_enabled = false;
  std::vector<std::string> debug_collection_user_allowlist;
  bool upload_live = false;
  std::optional<std::int64_t> file_emails_received_after;
  std::vector<std::string> allowed_opportunity_ids;
  std::optional<std::uint32_t> max_total_uploads;
  std::optional<std::uint32_t> max_uploads_per_opportunity;

  static constexpr std::string_view json_name = "EmailFilingOptions";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const EmailFilingOptions&) const = default;
};

inline constexpr std::string_view kFeatureProfileFileName = "feature_profile.json";

// Values of FeatureProfileState::source.
inline constexpr std::string_view kSourceDefault = "default";
inline constexpr std::string_view kSourceLocal = "local";
inline constexpr std::string_view kSourceTenantPolicy = "tenant_policy";
inline constexpr std::string_view kSourceEnrollment = "enrollment";
inline constexpr std::string_view kSourceEnv = "env";

struct FeatureProfileState {
  FeatureProfile profile = FeatureProfile::Full;
  bool locked = false;
  EmailFilingOptions options;
  std::string source = std::string(kSourceDefault);
  std::int64_t fetched_at = 0;
  std::optional<std::string> device_user_email;

  static constexpr std::string_view json_name = "FeatureProfileState";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const FeatureProfileState&) const = default;
};

// The stored state, or the default state when the file is missing or does not
// read. A file that exists but does not read is logged once and copied aside
// ("feature_profile.json.unreadable-<unix seconds>") so a later save cannot lose it.
FeatureProfileState load_feature_profile_state();

// Replaces feature_profile.json in one step (pretty JSON, owner-only). The error
// message is the operating system's text.
CoreResult<void> save_feature_profile_state(const FeatureProfileState& state);

// The stored state with PARVIX_FEATURE_PROFILE applied (source "env" when it is).
FeatureProfileState resolve_feature_profile_state();
FeatureProfile resolve_feature_profile();

// Merges a policy pushed by the cloud service into the current state.
FeatureProfileState apply_pushed_policy(const FeatureProfileState& current, FeatureProfileState pushed);

// True when the states differ in anything but fetched_at.
bool policy_differs(const FeatureProfileState& a, const FeatureProfileState& b);

// An empty list lets everybody through; otherwise the trimmed, A-Z lower-cased
// e-mail must equal an entry normalised the same way.
bool filing_allowed_for_user(const std::vector<std::string>& allowlist,
                             const std::optional<std::string>& user_email);

bool knowledge_graph_allowed(const FeatureProfileState& state);
bool knowledge_graph_allowed_with_override(const std::optional<std::string>& override_value,
                                           const FeatureProfileState& state);

// Trimmed and cut to its first 15 characters (an 18-character id becomes its
// 15-character form), case unchanged.
std::string normalize_salesforce_id(std::string_view id);

bool allowlist_permits_opportunity(const std::vector<std::string>& allowed_ids, std::string_view opportunity_id);

// PARVIX_TENANT_FILING_POLICY_WINS: "0", "false", "off" → false; anything else → true.
bool tenant_filing_policy_wins();

// PARVIX_EMAIL_FILING: "0", "false", "off" switch filing off on this machine.
bool email_filing_killed_by_env();

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<FeatureProfile> {
  static constexpr std::string_view name = "FeatureProfile";
  static constexpr std::array<EnumEntry<FeatureProfile>, 2> entries{{
      {FeatureProfile::Full, "full", "Full"},
      {FeatureProfile::EmailFiling, "email_filing", "EmailFiling"},
  }};
};

template <>
struct EnumTable<MultiOppPolicy> {
  static constexpr std::string_view name = "MultiOppPolicy";
  static constexpr std::array<EnumEntry<MultiOppPolicy>, 3> entries{{
      {MultiOppPolicy::TagAll, "tag_all", "TagAll"},
      {MultiOppPolicy::MostRecentOpen, "most_recent_open", "MostRecentOpen"},
      {MultiOppPolicy::Suggest, "suggest", "Suggest"},
  }};
};

}  // namespace parvix::core::json
