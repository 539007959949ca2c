#include "parvix/core/deal_scoring.hpp"

#include <algorithm>
#include <cmath>

#include "parvix/core/unicode.hpp"

namespace parvix::core {

void DealScoringStageOverride::read_json(json::ObjectReader& r) {
  r.required("stage_match", stage_match).defaulted("weights", weights);
}

void DealScoringStageOverride::write_json(json::ObjectWriter& w) const {
  w.field("stage_match", stage_match).field("weights", weights);
}

void DealScoringProfile::read_json(json::ObjectReader& r) {
  r.required("profile_id", profile_id)
      .required("label", label)
      .defaulted("enabled", enabled)
      .defaulted("default_weights", default_weights)
      .defaulted("stage_overrides", stage_overrides);
}

void DealScoringProfile::write_json(json::ObjectWriter& w) const {
  w.field("profile_id", profile_id)
      .field("label", label)
      .field("enabled", enabled)
      .field("default_weights", default_weights)
      .field("stage_overrides", stage_overrides);
}

void DealScoringSettings::read_json(json::ObjectReader& r) {
  r.required("active_profile_id", active_profile_id).defaulted("profiles", profiles);
}

void DealScoringSettings::write_json(json::ObjectWriter& w) const {
  w.field("active_profile_id", active_profile_id).field("profiles", profiles);
}

void ScoringParamOverride::read_json(json::ObjectReader& r) {
  r.optional("critical_gap_penalty", critical_gap_penalty)
      .optional("max_critical_penalty", max_critical_penalty)
      .optional("clean_ceiling", clean_ceiling)
      .optional("ceiling_per_gap_drop", ceiling_per_gap_drop)
      .optional("ceiling_floor", ceiling_floor)
      .optional("rag_red_below", rag_red_below)
      .optional("rag_green_at", rag_green_at)
      .optional("stale_days_default", stale_days_default)
      .optional("stale_days_late", stale_days_late);
}

void ScoringParamOverride::write_json(json::ObjectWriter& w) const {
  w.field_if("critical_gap_penalty", critical_gap_penalty)
      .field_if("max_critical_penalty", max_critical_penalty)
      .field_if("clean_ceiling", clean_ceiling)
      .field_if("ceiling_per_gap_drop", ceiling_per_gap_drop)
      .field_if("ceiling_floor", ceiling_floor)
      .field_if("rag_red_below", rag_red_below)
      .field_if("rag_green_at", rag_green_at)
      .field_if("stale_days_default", stale_days_default)
      .field_if("stale_days_late", stale_days_late);
}

bool PulseParams::is_stale(std::optional<std::int64_t> days_since_activity, bool late_stage) const {
  if (!days_since_activity) return false;
  return *days_since_activity > (late_stage ? stale_days_late : stale_days_default);
}

RagStatus PulseParams::rag(double score, bool stale) const {
  if (score < rag_red_below) return RagStatus::Red;
  if (score >= rag_green_at && !stale) return RagStatus::Green;
  return RagStatus::Amber;
}

double ResolvedDealScoringWeights::weight(std::string_view dimension) const {
  auto it = weights.find(std::string(dimension));
  if (it == weights.end() || std::isnan(it->second)) return 1.0;
  return std::clamp(it->second, 0.0, 10.0);
}

}  // namespace parvix::core

namespace parvix::core::domain {

namespace {

void take_non_negative(const std::optional<double>& v, double& out) {
  if (v && std::isfinite(*v) && *v >= 0.0) out = *v;
}

void take_in_range(const std::optional<double>& v, double lo, double hi, double& out) {
  if (v && *v >= lo && *v <= hi) out = *v;  // NaN fails both comparisons
}

void take_positive(const std::optional<std::int64_t>& v, std::int64_t& out) {
  if (v && *v > 0) out = *v;
}

void apply_override(const ScoringParamOverride& o, PulseParams& p) {
  take_non_negative(o.critical_gap_penalty, p.critical_gap_penalty);
  take_non_negative(o.max_critical_penalty, p.max_critical_penalty);
  take_in_range(o.clean_ceiling, 0.0, 1.0, p.clean_ceiling);
  take_in_range(o.ceiling_per_gap_drop, 0.0, 1.0, p.ceiling_per_gap_drop);
  take_in_range(o.ceiling_floor, 0.0, 1.0, p.ceiling_floor);
  take_in_range(o.rag_red_below, 0.0, 100.0, p.rag_red_below);
  take_in_range(o.rag_green_at, 0.0, 100.0, p.rag_green_at);
  take_positive(o.stale_days_default, p.stale_days_default);
  take_positive(o.stale_days_late, p.stale_days_late);
}

DealScoringProfile builtin_profile() {
  DealScoringProfile p;
  p.profile_id = "balanced";
  p.label = "Balanced";
  p.enabled = true;
  for (auto dim : kDealScoreDimensions) p.default_weights.emplace(std::string(dim), 1.0);
  return p;
}

}  // namespace

DealScoringSettings default_deal_scoring_settings() {
  DealScoringSettings s;
  s.active_profile_id = "balanced";
  s.profiles.push_back(builtin_profile());
  return s;
}

PulseParams effective_pulse_params(const std::optional<ScoringParamOverrides>& overrides, std::string_view industry,
                                   std::optional<std::string_view> subtype) {
  PulseParams params;
  if (!overrides || overrides->empty()) return params;
  std::vector<std::string> keys{std::string(industry)};
  if (subtype) {
    auto trimmed = unicode::trim(*subtype);
    if (!trimmed.empty()) keys.push_back(fmt::format("{}:{}", industry, trimmed));
  }
  for (const auto& key : keys) {
    auto it = overrides->find(key);
    if (it != overrides->end()) apply_override(it->second, params);
  }
  return params;
}

ResolvedDealScoringWeights resolve_deal_scoring_weights(const DealScoringSettings& settings,
                                                        std::optional<std::string_view> crm_stage) {
  std::vector<DealScoringProfile> builtin;
  const std::vector<DealScoringProfile>* profiles = &settings.profiles;
  if (profiles->empty()) {
    builtin.push_back(builtin_profile());
    profiles = &builtin;
  }

  const DealScoringProfile* chosen = nullptr;
  for (const auto& p : *profiles) {
    if (p.enabled && p.profile_id == settings.active_profile_id) {
      chosen = &p;
      break;
    }
  }
  if (!chosen) {
    for (const auto& p : *profiles) {
      if (p.enabled) {
        chosen = &p;
        break;
      }
    }
  }

  ResolvedDealScoringWeights out;
  if (chosen) {
    out.profile_id = chosen->profile_id;
    out.weights = chosen->default_weights;
  }
  for (auto dim : kDealScoreDimensions) out.weights.try_emplace(std::string(dim), 1.0);

  if (chosen && crm_stage) {
    std::string stage = unicode::to_lower(*crm_stage);
    for (const auto& o : chosen->stage_overrides) {
      std::string match = unicode::to_lower(unicode::trim(o.stage_match));
      if (match.empty() || stage.find(match) == std::string::npos) continue;
      for (const auto& [key, value] : o.weights)
        if (std::isfinite(value) && value >= 0.0) out.weights.insert_or_assign(key, value);
      break;
    }
  }
  return out;
}

}  // namespace parvix::core::domain
