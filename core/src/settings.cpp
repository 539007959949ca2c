#include "parvix/core/settings.hpp"

#include <mutex>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core {

void ChatRetrievalConfig::read_json(json::ObjectReader& r) {
  r.optional("deep_context", deep_context).optional("agentic_search", agentic_search);
}

void ChatRetrievalConfig::write_json(json::ObjectWriter& w) const {
  w.field("deep_context", deep_context).field("agentic_search", agentic_search);
}

void VocabularyExclusion::read_json(json::ObjectReader& r) {
  r.required("phrase", phrase).defaulted("enabled", enabled).optional("note", note);
}

void VocabularyExclusion::write_json(json::ObjectWriter& w) const {
  w.field("phrase", phrase).field("enabled", enabled).field("note", note);
}

namespace {

// The mail source, AI preference and cloud provider. The stored row may hold
// them as null (the field's default) or in the one-key form {"Gmail": null}
// that older saves wrote; the window's argument follows the reader's own
// rules. Looks the key up once, so the array form keeps its order.
template <class T>
void read_choice(json::ObjectReader& r, std::string_view key, T& out) {
  const json::Value* v = r.lookup(key);
  if (!r.ok() || !v) return;
  json::ReadContext ctx = r.context();
  if (ctx.source == json::Source::Text) {
    if (v->is_null()) return;  // `out` holds the field's default
    ctx.source = json::Source::Parsed;
  }
  auto read = json::Codec<T>::read(*v, ctx);
  if (!read) {
    r.set_error(std::move(read.error().message));
    return;
  }
  out = std::move(*read);
}

}  // namespace

void OnboardingSettings::read_json(json::ObjectReader& r) {
  *this = OnboardingSettings{};
  // Stored texts from before the sent-domain allow-list read these as unset.
  sent_allowlist_scope_days = 0;
  sent_allowlist_refresh_policy.clear();
  sent_allowlist_min_emails = 0;
  sent_allowlist_include_subdomains = false;
  sent_allowlist_exempt_internal_domains = false;

  read_choice(r, "email_source", email_source);
  read_choice(r, "ai_preference", ai_preference);
  read_choice(r, "cloud_provider", cloud_provider);
  r.optional("api_key", api_key)
      .defaulted("cloud_daily_token_budget", cloud_daily_token_budget)
      .defaulted("onboarding_complete", onboarding_complete)
      .optional("eula_accepted_version", eula_accepted_version)
      .optional("eula_accepted_at", eula_accepted_at)
      .optional("graph_access_token", graph_access_token)
      .optional("graph_refresh_token", graph_refresh_token)
      .optional("graph_token_expires_at", graph_token_expires_at)
      .defaulted("gating_mode", gating_mode)
      .defaulted("sent_allowlist_scope_days", sent_allowlist_scope_days)
      .defaulted("sent_allowlist_refresh_policy", sent_allowlist_refresh_policy)
      .defaulted("sent_allowlist_min_emails", sent_allowlist_min_emails)
      .defaulted("sent_allowlist_include_subdomains", sent_allowlist_include_subdomains)
      .defaulted("sent_allowlist_exempt_internal_domains", sent_allowlist_exempt_internal_domains)
      .optional("business_type", business_type)
      .optional("per_project_profile_resolution", per_project_profile_resolution)
      .optional("critical_gap_keyword_overrides", critical_gap_keyword_overrides)
      .optional("disqualification_signals", disqualification_signals)
      .optional("gap_checklist_overrides", gap_checklist_overrides)
      .optional("deal_intelligence_v2", deal_intelligence_v2)
      .optional("sales_edition", sales_edition)
      .optional("deal_brief_full_corpus", deal_brief_full_corpus)
      .optional("deal_intelligence_v2_solo", deal_intelligence_v2_solo)
      .optional("app_layout", app_layout)
      .optional("work_items_enabled", work_items_enabled)
      .optional("writing_rules", writing_rules)
      .optional("scoring_param_overrides", scoring_param_overrides)
      .defaulted("prompt_hierarchy_governance", prompt_hierarchy_governance)
      .defaulted("reference_sources", reference_sources)
      .defaulted("starter_kit_state", starter_kit_state)
      .defaulted("deal_scoring", deal_scoring)
      .defaulted("knowledge_base", knowledge_base)
      .defaulted("chat_retrieval", chat_retrieval)
      .defaulted("telemetry_enabled", telemetry_enabled)
      .optional("telemetry_auto_submit", telemetry_auto_submit)
      .defaulted("vocabulary_exclusions", vocabulary_exclusions)
      .optional("feature_profile", feature_profile)
      .optional("email_filing_options", email_filing_options);
}

void OnboardingSettings::write_json(json::ObjectWriter& w) const {
  w.field("email_source", email_source)
      .field("ai_preference", ai_preference)
      .field("cloud_provider", cloud_provider)
      .field("api_key", api_key)
      .field("cloud_daily_token_budget", cloud_daily_token_budget)
      .field("onboarding_complete", onboarding_complete)
      .field("eula_accepted_version", eula_accepted_version)
      .field("eula_accepted_at", eula_accepted_at)
      .field("graph_access_token", graph_access_token)
      .field("graph_refresh_token", graph_refresh_token)
      .field("graph_token_expires_at", graph_token_expires_at)
      .field("gating_mode", gating_mode)
      .field("sent_allowlist_scope_days", sent_allowlist_scope_days)
      .field("sent_allowlist_refresh_policy", sent_allowlist_refresh_policy)
      .field("sent_allowlist_min_emails", sent_allowlist_min_emails)
      .field("sent_allowlist_include_subdomains", sent_allowlist_include_subdomains)
      .field("sent_allowlist_exempt_internal_domains", sent_allowlist_exempt_internal_domains)
      .field("business_type", business_type)
      .field("per_project_profile_resolution", per_project_profile_resolution)
      .field("critical_gap_keyword_overrides", critical_gap_keyword_overrides)
      .field("disqualification_signals", disqualification_signals)
      .field("gap_checklist_overrides", gap_checklist_overrides)
      .field("deal_intelligence_v2", deal_intelligence_v2)
      .field("sales_edition", sales_edition)
      .field("deal_brief_full_corpus", deal_brief_full_corpus)
      .field("deal_intelligence_v2_solo", deal_intelligence_v2_solo)
      .field("app_layout", app_layout)
      .field("work_items_enabled", work_items_enabled)
      .field("writing_rules", writing_rules)
      .field("scoring_param_overrides", scoring_param_overrides)
      .field("prompt_hierarchy_governance", prompt_hierarchy_governance)
      .field("reference_sources", reference_sources)
      .field("starter_kit_state", starter_kit_state)
      .field("deal_scoring", deal_scoring)
      .field("knowledge_base", knowledge_base)
      .field("chat_retrieval", chat_retrieval)
      .field("telemetry_enabled", telemetry_enabled)
      .field("telemetry_auto_submit", telemetry_auto_submit)
      .field("vocabulary_exclusions", vocabulary_exclusions)
      .field("feature_profile", feature_profile)
      .field("email_filing_options", email_filing_options);
}

namespace {

bool trimmed_equals_ignoring_ascii_case(std::string_view text, std::string_view word) {
  return unicode::ascii_lower(unicode::trim(text)) == word;
}

}  // namespace

bool sales_edition_enabled(const OnboardingSettings& settings) {
  if (auto flag = domain::env_flag("PARVIX_SALES_EDITION")) return *flag;
  if (settings.sales_edition) return *settings.sales_edition;
  if (!settings.business_type) return true;
  auto business = unicode::trim(*settings.business_type);
  return business.empty() || unicode::ascii_lower(business) == "sales";
}

bool work_items_enabled(const OnboardingSettings& settings) {
  if (auto flag = domain::env_flag("PARVIX_WORK_ITEMS")) return *flag;
  if (settings.work_items_enabled) return *settings.work_items_enabled;
  if (settings.app_layout && trimmed_equals_ignoring_ascii_case(*settings.app_layout, "full")) return true;
  return !sales_edition_enabled(settings);
}

bool deal_brief_full_corpus_enabled(const OnboardingSettings& settings) {
  if (settings.deal_intelligence_v2 == false) return false;
  if (auto flag = domain::env_flag("PARVIX_BRIEF_FULL_CORPUS")) return *flag;
  if (settings.deal_brief_full_corpus) return *settings.deal_brief_full_corpus;
  return sales_edition_enabled(settings);
}

namespace {

bool first_report_of(std::string_view text) {
  static std::mutex mutex;
  static std::unordered_set<std::string> reported;  // digests, never the texts
  constexpr std::size_t kMaxRemembered = 1024;
  std::lock_guard lock(mutex);
  if (reported.size() >= kMaxRemembered) reported.clear();
  return reported.insert(sha256_hex(text)).second;
}

}  // namespace

StoredSettingsRead parse_stored_settings(std::string_view text) {
  StoredSettingsRead out;
  auto read = json::from_text<OnboardingSettings>(text);
  if (read) {
    out.settings = std::move(*read);
    return out;
  }
  // The reader's message is not logged: a parse error can quote part of the
  // text, and the text holds tokens and keys. The daemon reads the row every
  // cycle, so each distinct text is reported once per process.
  if (first_report_of(text))
    spdlog::warn("Settings: the stored onboarding settings do not read ({} bytes); using the default settings",
               text.size());
  out.unreadable_text = std::string(text);
  out.error = std::move(read.error());
  return out;
}

std::string stored_settings_text(const OnboardingSettings& settings) { return json::to_compact(settings); }

}  // namespace parvix::core
