#pragma once
// The score of one candidate project for one mail: its weighted signals and
// the total, with the floor that an explicit identifier match raises it to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::pipelines {

// One scored signal of a project score.
struct SignalContribution {
  std::string signal_name;
  double raw_score = 0.0;
  double weight = 0.0;
  double weighted_score = 0.0;  // raw score times weight
  std::string reason_code;
  std::vector<std::string> evidence_snippets;

  static constexpr std::string_view json_name = "SignalContribution";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SignalContribution&) const = default;
};

struct ProjectScoreBreakdown {
  std::int64_t project_id = 0;
  std::string project_name;
  std::string project_code;
  std::vector<SignalContribution> signals;
  double score = 0.0;
  double confidence = 0.0;  // equal to `score` when built
  std::optional<double> margin;

  // The sum of the weighted scores, raised by the explicit-identifier floor:
  // an explicit body match lifts it to at least 0.95 with an explicit subject
  // match and 0.90 without; an explicit subject match alone to 0.92.
  static ProjectScoreBreakdown make(std::int64_t project_id, std::string project_name, std::string project_code,
                                    std::vector<SignalContribution> signals);

  // A raw score of at least 0.8 whose snippets (A-Z lower-cased) mention none
  // of "without project context", "url-like" or "without word boundary".
  static bool is_explicit_identifier_match(const SignalContribution& signal);

  bool operator==(const ProjectScoreBreakdown&) const = default;
};

}  // namespace parvix::pipelines
