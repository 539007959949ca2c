#include "parvix/core/org_baseline.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/logging.hpp"
#include "parvix/core/secrets.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::org_baseline {

namespace fs = std::filesystem;

void OrgBaselineFields::read_json(json::ObjectReader& r) {
  r.optional("business_type", business_type)
      .optional("ai_provider", ai_provider)
      .optional("ai_model", ai_model)
      .optional("routing_mode", routing_mode)
      .optional("tier_preset", tier_preset)
      .optional("embeddings_source", embeddings_source)
      .optional("gap_checklist_overrides", gap_checklist_overrides)
      .optional("disqualification_signals", disqualification_signals)
      .optional("critical_gap_keyword_overrides", critical_gap_keyword_overrides)
      .optional("scoring_param_overrides", scoring_param_overrides)
      .optional("vocabulary_exclusions", vocabulary_exclusions)
      .optional("gating_mode", gating_mode)
      .optional("sent_allowlist_scope_days", sent_allowlist_scope_days)
      .optional("sent_allowlist_refresh_policy", sent_allowlist_refresh_policy)
      .optional("sent_allowlist_min_emails", sent_allowlist_min_emails)
      .optional("sent_allowlist_include_subdomains", sent_allowlist_include_subdomains)
      .optional("sent_allowlist_exempt_internal_domains", sent_allowlist_exempt_internal_domains)
      .optional("writing_rules", writing_rules)
      .optional("cloud_daily_token_budget", cloud_daily_token_budget)
      .optional("knowledge_base", knowledge_base)
      .optional("telemetry_auto_submit", telemetry_auto_submit);
}

void OrgBaselineFields::write_json(json::ObjectWriter& w) const {
  w.field_if("business_type", business_type)
      .field_if("ai_provider", ai_provider)
      .field_if("ai_model", ai_model)
      .field_if("routing_mode", routing_mode)
      .field_if("tier_preset", tier_preset)
      .field_if("embeddings_source", embeddings_source)
      .field_if("gap_checklist_overrides", gap_checklist_overrides)
      .field_if("disqualification_signals", disqualification_signals)
      .field_if("critical_gap_keyword_overrides", critical_gap_keyword_overrides)
      .field_if("scoring_param_overrides", scoring_param_overrides)
      .field_if("vocabulary_exclusions", vocabulary_exclusions)
      .field_if("gating_mode", gating_mode)
      .field_if("sent_allowlist_scope_days", sent_allowlist_scope_days)
      .field_if("sent_allowlist_refresh_policy", sent_allowlist_refresh_policy)
      .field_if("sent_allowlist_min_emails", sent_allowlist_min_emails)
      .field_if("sent_allowlist_include_subdomains", sent_allowlist_include_subdomains)
      .field_if("sent_allowlist_exempt_internal_domains", sent_allowlist_exempt_internal_domains)
      .field_if("writing_rules", writing_rules)
      .field_if("cloud_daily_token_budget", cloud_daily_token_budget)
      .field_if("knowledge_base", knowledge_base)
      .field_if("telemetry_auto_submit", telemetry_auto_submit);
}

void OrgBaseline::read_json(json::ObjectReader& r) {
  r.defaulted("version", version)
      .defaulted("locked_fields", locked_fields)
      .defaulted("fields", fields)
      .optional("ai_api_key_enc", ai_api_key_enc)
      .optional("ai_api_key_nonce", ai_api_key_nonce)
      .optional("ai_provider", ai_provider)
      .defaulted("ai_key_excluded", ai_key_excluded)
      .optional("published_by_email", published_by_email);
}

void OrgBaseline::write_json(json::ObjectWriter& w) const {
  w.field("version", version)
      .field("locked_fields", locked_fields)
      .field("fields", fields)
      .field("ai_api_key_enc", ai_api_key_enc)
      .field("ai_api_key_nonce", ai_api_key_nonce)
      .field("ai_provider", ai_provider)
      .field("ai_key_excluded", ai_key_excluded)
      .field("published_by_email", published_by_email);
}

void OrgBaselineState::read_json(json::ObjectReader& r) {
  r.optional("baseline", baseline)
      .defaulted("applied_version", applied_version)
      .defaulted("source", source)
      .defaulted("overridden_fields", overridden_fields)
      .defaulted("fetched_at", fetched_at)
      .defaulted("can_publish", can_publish)
      .optional("org_key_slot", org_key_slot);
}

void OrgBaselineState::write_json(json::ObjectWriter& w) const {
  w.field("baseline", baseline)
      .field("applied_version", applied_version)
      .field("source", source)
      .field("overridden_fields", overridden_fields)
      .field("fetched_at", fetched_at)
      .field("can_publish", can_publish)
      .field("org_key_slot", org_key_slot);
}

CoreResult<OrgBaselineFields> read_org_baseline_fields(std::string_view text) {
  return json::from_text<OrgBaselineFields>(text);
}

CoreResult<OrgBaselineFields> read_org_baseline_fields(std::span<const std::uint8_t> bytes) {
  return read_org_baseline_fields(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

fs::path state_path() { return config::get_app_data_dir() / std::string(kFileName); }

// Reads the stored state. A present file that does not read is reported and
// kept aside; the result is then the default state, and `keep_error` is set when
// keeping the copy failed.
struct StoredRead {
  OrgBaselineState state;
  std::optional<CoreError> keep_error;
};

StoredRead read_stored_state(const Clock& clock) {
  const fs::path path = state_path();
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return {};
  if (!fs::is_regular_file(status)) {
    spdlog::warn("OrgBaseline: {} is not a regular file; using the default baseline state", path.string());
    return {};
  }
  auto text = files::read_file(path);
  if (!text) {
    spdlog::warn("OrgBaseline: {} cannot be opened; using the default baseline state", path.string());
    return {};
  }
  std::string reason;
  if (!unicode::is_valid_utf8(*text)) {
    reason = "not valid UTF-8";
  } else if (auto state = json::from_text<OrgBaselineState>(*text)) {
    return {std::move(*state), std::nullopt};
  } else {
    reason = json::redacted_message(state.error().message);
  }
  StoredRead out;
  if (auto kept = files::keep_unreadable_copy(path, *text, clock.unix_seconds())) {
    spdlog::warn("OrgBaseline: {} could not be read ({}); using the default baseline state; its text is kept in {}",
                 path.string(), reason, kept->path.string());
  } else {
    spdlog::warn("OrgBaseline: {} could not be read ({}); using the default baseline state; keeping a copy failed: {}",
                 path.string(), reason, kept.error().message);
    out.keep_error = std::move(kept.error());
  }
  return out;
}


}  // namespace

OrgBaselineState load_org_baseline_state(const Clock& clock) { return read_stored_state(clock).state; }

CoreResult<void> save_org_baseline_state(const OrgBaselineState& state, const Clock& clock) {
  const fs::path path = state_path();
  (void)files::create_private_dirs(path.parent_path());
  // A file that does not read is kept before it is replaced; when it cannot be
  // kept, it is not replaced either.
  if (auto existing = read_stored_state(clock); existing.keep_error)
    return core_error(CoreErrorKind::Io, existing.keep_error->cause, existing.keep_error->message);
  std::string text;
  try {
    text = json::to_pretty(state);
  } catch (const std::exception& e) {
    return core_error(CoreErrorKind::Json, e.what());
  }
  if (auto r = files::write_file_atomic(path, text); !r)
    return core_error(CoreErrorKind::Io, r.error().cause, r.error().message);
  return {};
}

void mark_field_overridden(OrgBaselineState& state, std::string_view field) {
  auto has = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), field) != names.end();
  };
  if (state.baseline && has(state.baseline->locked_fields)) return;
  if (has(state.overridden_fields)) return;
  state.overridden_fields.emplace_back(field);
}

std::string canonical_provider_key(std::string_view provider) {
  std::string out;
  out.reserve(provider.size());
  for (char c : provider) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string ai_provider_secret_slot(std::string_view provider) {
  return "ai_provider_" + canonical_provider_key(provider) + "_api_key";
}

std::string_view key_source_for_provider(const OrgBaselineState& state, std::string_view provider) {
  std::string normalized = unicode::ascii_lower(unicode::trim(provider));
  std::erase_if(normalized, [](char c) { return c == ' ' || c == '-' || c == '_'; });
  if (normalized.starts_with("jorv")) return kKeySourceJorv;
  if (state.org_key_slot && *state.org_key_slot == ai_provider_secret_slot(provider)) return kKeySourceOrg;
  return kKeySourceUser;
}

std::optional<std::string> provider_api_key_or_secret(const std::optional<std::string>& known, AiProvider provider) {
  if (known) return known;
  const std::string slot = ai_provider_secret_slot(json::enum_word(provider));
  auto stored = secrets::get_secret(slot);
  if (!stored) {
    spdlog::warn("OrgBaseline: the secret store could not be read for {}; treating the key as absent: {}", slot,
                 stored.error().message);
    return std::nullopt;
  }
  return std::move(*stored);
}

}  // namespace parvix::core::org_baseline
