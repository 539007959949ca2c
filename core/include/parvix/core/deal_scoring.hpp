#pragma once
// Deal scoring settings: the weighted scoring profiles of the deal scorecard and
// the per-scope overrides of the deal pulse parameters, with the rules by which
// their users resolve them.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

// The five scorecard dimensions; every weight map is keyed by these words.
inline constexpr std::array<std::string_view, 5> kDealScoreDimensions{
    "sentiment_health", "issue_execution", "commitment_reliability", "stakeholder_coverage", "activity_coverage"};

// Weights used for deals whose CRM stage name contains `stage_match`.
struct DealScoringStageOverride {
  std::string stage_match;
  std::map<std::string, double> weights;

  static constexpr std::string_view json_name = "DealScoringStageOverride";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const DealScoringStageOverride&) const = default;
};

struct DealScoringProfile {
  std::string profile_id;
  std::string label;
  bool enabled = false;
  std::map<std::string, double> default_weights;
  std::vector<DealScoringStageOverride> stage_overrides;

  static constexpr std::string_view json_name = "DealScoringProfile";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const DealScoringProfile&) const = default;
};

struct DealScoringSettings {
  std::string active_profile_id;
  std::vector<DealScoringProfile> profiles;

  static constexpr std::string_view json_name = "DealScoringSettings";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const DealScoringSettings&) const = default;
};

// Overrides of the deal pulse parameters for one scope ("sales" or
// "sales:renewal"). Only present fields are written.
struct ScoringParamOverride {
  std::optional<double> critical_gap_penalty;
  std::optional<double> max_critical_penalty;
  std::optional<double> clean_ceiling;
  std::optional<double> ceiling_per_gap_drop;
  std::optional<double> ceiling_floor;
  std::optional<double> rag_red_below;
  std::optional<double> rag_green_at;
  std::optional<std::int64_t> stale_days_default;
  std::optional<std::int64_t> stale_days_late;

  static constexpr std::string_view json_name = "ScoringParamOverride";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ScoringParamOverride&) const = default;
};

using ScoringParamOverrides = std::map<std::string, ScoringParamOverride>;

enum class RagStatus : std::uint8_t { Red, Amber, Green };

// The deal pulse parameters in force for one deal; the initialisers are the
// built-in values.
struct PulseParams {
  double critical_gap_penalty = 8.0;
  double max_critical_penalty = 32.0;
  double clean_ceiling = 0.92;
  double ceiling_per_gap_drop = 0.13;
  double ceiling_floor = 0.3;
  double rag_red_below = 40.0;
  double rag_green_at = 70.0;
  std::int64_t stale_days_default = 30;
  std::int64_t stale_days_late = 45;

  // Stale when more days than the limit have passed since the last activity; a
  // deal without a last activity is never stale.
  bool is_stale(std::optional<std::int64_t> days_since_activity, bool late_stage) const;
  RagStatus rag(double score, bool stale) const;

  bool operator==(const PulseParams&) const = default;
};

// The scorecard weights chosen for one deal.
struct ResolvedDealScoringWeights {
  std::optional<std::string> profile_id;  // the chosen profile, none when no profile is enabled
  std::map<std::string, double> weights;

  // The weight used for a dimension: clamped to 0..10, 1.0 when missing.
  double weight(std::string_view dimension) const;
};

}  // namespace parvix::core

namespace parvix::core::domain {

// The built-in settings: one enabled "balanced" profile weighing every dimension 1.0.
DealScoringSettings default_deal_scoring_settings();

// Pulse parameters for a deal of `industry` (and optional subtype): the built-in
// values, then the industry entry, then the "industry:subtype" entry, field by
// field; fields outside their accepted range are ignored.
PulseParams effective_pulse_params(const std::optional<ScoringParamOverrides>& overrides, std::string_view industry,
                                   std::optional<std::string_view> subtype);

// Profile and weights for a deal scorecard, given the deal's CRM stage name.
ResolvedDealScoringWeights resolve_deal_scoring_weights(const DealScoringSettings& settings,
                                                        std::optional<std::string_view> crm_stage);

}  // namespace parvix::core::domain
