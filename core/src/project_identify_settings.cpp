#include "parvix/core/project_identify_settings.hpp"

#include <cmath>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9; }

bool is(const SignalConfig& s, bool enabled, double weight) { return s.enabled == enabled && near(s.weight, weight); }

}  // namespace

IndustryPreset industry_preset_from_business_type(std::string_view business_type) {
  auto word = unicode::ascii_lower(unicode::trim(business_type));
  if (word == "sales") return IndustryPreset::Sales;
  if (word == "legal") return IndustryPreset::Legal;
  return IndustryPreset::General;
}

void SignalConfig::read_json(json::ObjectReader& r) { r.required("enabled", enabled).required("weight", weight); }

void SignalConfig::write_json(json::ObjectWriter& w) const { w.field("enabled", enabled).field("weight", weight); }

void SignalConfigs::read_json(json::ObjectReader& r) {
  r.required("subject_match", subject_match)
      .required("body_match", body_match)
      .required("thread_inheritance", thread_inheritance)
      .required("participant_member", participant_member)
      .required("external_company_match", external_company_match)
      .required("keyword_overlap", keyword_overlap)
      .required("semantic_alignment", semantic_alignment);
}

void SignalConfigs::write_json(json::ObjectWriter& w) const {
  w.field("subject_match", subject_match)
      .field("body_match", body_match)
      .field("thread_inheritance", thread_inheritance)
      .field("participant_member", participant_member)
      .field("external_company_match", external_company_match)
      .field("keyword_overlap", keyword_overlap)
      .field("semantic_alignment", semantic_alignment);
}

void ProjectIdentifySettings::read_json(json::ObjectReader& r) {
  r.required("enable_in_daemon", enable_in_daemon)
      .required("auto_assign_threshold", auto_assign_threshold)
      .required("preset", preset)
      .required("signals", signals)
      .required("enable_semantic_matching", enable_semantic_matching)
      .defaulted("enable_tray_prompts", enable_tray_prompts)
      .defaulted("prompt_daily_cap", prompt_daily_cap)
      .defaulted("reprompt_suppression_days", reprompt_suppression_days)
      .defaulted("similarity_threshold", similarity_threshold)
      .defaulted("similarity_lookback_days", similarity_lookback_days)
      .defaulted("prompt_timeout_seconds", prompt_timeout_seconds)
      .defaulted("llm_fallback_threshold", llm_fallback_threshold)
      .defaulted("enable_llm_fallback", enable_llm_fallback)
      .defaulted("suggest_threshold", suggest_threshold)
      .defaulted("auto_apply_margin", auto_apply_margin)
      .defaulted("cold_start_days", cold_start_days);
}

void ProjectIdentifySettings::write_json(json::ObjectWriter& w) const {
  w.field("enable_in_daemon", enable_in_daemon)
      .field("auto_assign_threshold", auto_assign_threshold)
      .field("preset", preset)
      .field("signals", signals)
      .field("enable_semantic_matching", enable_semantic_matching)
      .field("enable_tray_prompts", enable_tray_prompts)
      .field("prompt_daily_cap", prompt_daily_cap)
      .field("reprompt_suppression_days", reprompt_suppression_days)
      .field("similarity_threshold", similarity_threshold)
      .field("similarity_lookback_days", similarity_lookback_days)
      .field("prompt_timeout_seconds", prompt_timeout_seconds)
      .field("llm_fallback_threshold", llm_fallback_threshold)
      .field("enable_llm_fallback", enable_llm_fallback)
      .field("suggest_threshold", suggest_threshold)
      .field("auto_apply_margin", auto_apply_margin)
      .field("cold_start_days", cold_start_days);
}

ProjectIdentifySettings ProjectIdentifySettings::upgraded_from_legacy_defaults() const {
  ProjectIdentifySettings out = *this;
  const auto& s = signals;
  // The general preset as first shipped: semantic matching off.
  if (preset == IndustryPreset::General && near(auto_assign_threshold, 0.9) && !enable_semantic_matching &&
      is(s.subject_match, true, 0.2) && is(s.body_match, true, 0.15) && is(s.thread_inheritance, true, 0.25) &&
      is(s.participant_member, true, 0.15) && is(s.external_company_match, true, 0.15) &&
      is(s.keyword_overlap, true, 0.1) && !s.semantic_alignment.enabled) {
    out.enable_semantic_matching = true;
    out.signals.semantic_alignment = SignalConfig{true, 0.1};
    return out;
  }
  // The sales preset whose company match was weighted too low.
  if (preset == IndustryPreset::Sales && is(s.participant_member, true, 0.8) &&
      is(s.external_company_match, true, 0.05)) {
    out.signals.external_company_match.weight = 0.65;
  }
  return out;
}

std::string debug_text(const SignalConfig& config) {
  return fmt::format("SignalConfig {{ enabled: {}, weight: {} }}", config.enabled, config.weight);
}

std::string debug_text(const SignalConfigs& c) {
  return fmt::format(
      "SignalConfigs {{ subject_match: {}, body_match: {}, thread_inheritance: {}, participant_member: {}, "
      "external_company_match: {}, keyword_overlap: {}, semantic_alignment: {} }}",
      debug_text(c.subject_match), debug_text(c.body_match), debug_text(c.thread_inheritance),
      debug_text(c.participant_member), debug_text(c.external_company_match), debug_text(c.keyword_overlap),
      debug_text(c.semantic_alignment));
}

}  // namespace parvix::core
