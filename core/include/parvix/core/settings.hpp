#pragma once
// The user's settings record: one per installation, stored by the store as one
// compact JSON text under "onboarding_settings" and exchanged whole with the window.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/ai_routing.hpp"
#include "parvix/core/deal_scoring.hpp"
#include "parvix/core/error.hpp"
#include "parvix/core/feature_profile.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/knowledge_base.hpp"
#include "parvix/core/prompt_governance.hpp"
#include "parvix/core/writing_rules.hpp"

namespace parvix::core {

enum class EmailSource : std::uint8_t { Office365Graph, ClassicOutlook, Gmail };

enum class GatingMode : std::uint8_t { Rules, SentAllowlist };

struct ChatRetrievalConfig {
  std::optional<bool> deep_context;
  std::optional<bool> agentic_search;

  static constexpr std::string_view json_name = "ChatRetrievalConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ChatRetrievalConfig&) const = default;
};

struct VocabularyExclusion {
  std::string phrase;
  bool enabled = true;
  std::optional<std::string> note;

  static constexpr std::string_view json_name = "VocabularyExclusion";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const VocabularyExclusion&) const = default;
};

// The member initialisers give the default record. A key missing from stored
// JSON takes the same value, except for the five sent-allow-list fields, which
// read as 0, "", 0, false and false.
struct OnboardingSettings {
  EmailSource email_source = EmailSource::Office365Graph;
  AiPreference ai_preference = AiPreference::LocalOnly;
  std::optional<CloudProvider> cloud_provider;
  std::optional<std::string> api_key;
  std::int64_t cloud_daily_token_budget = 2'000'000;  // below 1: no cap
  bool onboarding_complete = false;
  std::optional<std::string> eula_accepted_version;
  std::optional<std::string> eula_accepted_at;
  std::optional<std::string> graph_access_token;
  std::optional<std::string> graph_refresh_token;
  std::optional<std::int64_t> graph_token_expires_at;
  GatingMode gating_mode = GatingMode::Rules;
  std::uint32_t sent_allowlist_scope_days = 365;
  std::string sent_allowlist_refresh_policy = "daily";
  std::uint32_t sent_allowlist_min_emails = 1;
  bool sent_allowlist_include_subdomains = true;
  bool sent_allowlist_exempt_internal_domains = true;
  std::optional<std::string> business_type;
  std::optional<bool> per_project_profile_resolution;
  std::optional<std::map<std::string, std::vector<std::string>>> critical_gap_keyword_overrides;
  std::optional<std::vector<std::string>> disqualification_signals;
  std::optional<std::map<std::string, std::string>> gap_checklist_overrides;
  std::optional<bool> deal_intelligence_v2;
  std::optional<bool> sales_edition;
  std::optional<bool> deal_brief_full_corpus;
  std::optional<bool> deal_intelligence_v2_solo;
  std::optional<std::string> app_layout;
  std::optional<bool> work_items_enabled;  // the explicit choice; see the free function
  std::optional<WritingRules> writing_rules;
  std::optional<ScoringParamOverrides> scoring_param_overrides;
  PromptHierarchyGovernance prompt_hierarchy_governance;
  std::vector<ReferenceSourceConfig> reference_sources = domain::default_reference_sources();
  StarterKitState starter_kit_state;
  DealScoringSettings deal_scoring = domain::default_deal_scoring_settings();
  KnowledgeBaseConfig knowledge_base;
  ChatRetrievalConfig chat_retrieval;
  bool telemetry_enabled = true;
  std::optional<bool> telemetry_auto_submit;
  std::vector<VocabularyExclusion> vocabulary_exclusions;
  std::optional<std::string> feature_profile;
  std::optional<EmailFilingOptions> email_filing_options;

  // The default record.
  static OnboardingSettings defaults() { return {}; }

  static constexpr std::string_view json_name = "OnboardingSettings";
  static constexpr bool json_array_form = true;
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const OnboardingSettings&) const = default;
};

// Derived switches. Each reads its environment switch at every call; the switch
// wins, then the record's explicit choice, then a computed default.

// PARVIX_SALES_EDITION, then `sales_edition`, then an absent, blank or "sales" business type.
bool sales_edition_enabled(const OnboardingSettings& settings);
// PARVIX_WORK_ITEMS, then `work_items_enabled`, then the "full" layout; otherwise
// on exactly outside the sales edition.
bool work_items_enabled(const OnboardingSettings& settings);
// Off whenever `deal_intelligence_v2` is false; else PARVIX_BRIEF_FULL_CORPUS,
// then `deal_brief_full_corpus`, then the sales edition.
bool deal_brief_full_corpus_enabled(const OnboardingSettings& settings);

// The settings row as the store reads it.
struct StoredSettingsRead {
  OnboardingSettings settings;
  // Set when the stored text did not read: `settings` is then the default
  // record, and the caller keeps this text before anything overwrites it.
  std::optional<std::string> unreadable_text;
  std::optional<CoreError> error;
};

// Reads the stored "onboarding_settings" text. A text that does not read gives
// the default record, logs a warning (once per distinct text in a process) and
// hands the text back.
StoredSettingsRead parse_stored_settings(std::string_view text);

// The compact JSON text stored under "onboarding_settings".
std::string stored_settings_text(const OnboardingSettings& settings);

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<EmailSource> {
  static constexpr std::string_view name = "EmailSource";
  static constexpr std::array<EnumEntry<EmailSource>, 3> entries{{
      {EmailSource::Office365Graph, "Office365Graph", "Office365Graph", {"office365", "office365_graph"}},
      {EmailSource::ClassicOutlook, "ClassicOutlook", "ClassicOutlook", {"classic_outlook"}},
      {EmailSource::Gmail, "Gmail", "Gmail", {"gmail"}},
  }};
};

template <>
struct EnumTable<GatingMode> {
  static constexpr std::string_view name = "GatingMode";
  static constexpr std::array<EnumEntry<GatingMode>, 2> entries{{
      {GatingMode::Rules, "rules", "Rules", {"Rules"}},
      {GatingMode::SentAllowlist, "sent_allowlist", "SentAllowlist", {"SentAllowlist", "sentAllowlist"}},
  }};
};

}  // namespace parvix::core::json
