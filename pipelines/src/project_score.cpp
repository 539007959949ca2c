// Project score breakdowns and their signal contributions.
#include "parvix/pipelines/project_score.hpp"

#include <algorithm>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines {

void SignalContribution::read_json(core::json::ObjectReader& r) {
  r.required("signal_name", signal_name)
      .required("raw_score", raw_score)
      .required("weight", weight)
      .required("weighted_score", weighted_score)
      .required("reason_code", reason_code)
      .required("evidence_snippets", evidence_snippets);
}

void SignalContribution::write_json(core::json::ObjectWriter& w) const {
  w.field("signal_name", signal_name)
      .field("raw_score", raw_score)
      .field("weight", weight)
      .field("weighted_score", weighted_score)
      .field("reason_code", reason_code)
      .field("evidence_snippets", evidence_snippets);
}

bool ProjectScoreBreakdown::is_explicit_identifier_match(const SignalContribution& signal) {
  if (signal.raw_score < 0.8) return false;
  for (const auto& snippet : signal.evidence_snippets) {
    auto lower = core::unicode::ascii_lower(snippet);
    for (std::string_view weak : {"without project context", "url-like", "without word boundary"})
      if (lower.find(weak) != std::string::npos) return false;
  }
  return true;
}

ProjectScoreBreakdown ProjectScoreBreakdown::make(std::int64_t project_id, std::string project_name,
                                                  std::string project_code, std::vector<SignalContribution> signals) {
  double score = 0.0;
  bool subject_explicit = false;
  bool body_explicit = false;
  for (const auto& s : signals) {
    score += s.weighted_score;
    if (s.signal_name == "subject_match") subject_explicit = subject_explicit || is_explicit_identifier_match(s);
    if (s.signal_name == "body_match") body_explicit = body_explicit || is_explicit_identifier_match(s);
  }
  if (body_explicit) score = std::max(score, subject_explicit ? 0.95 : 0.90);
  else if (subject_explicit) score = std::max(score, 0.92);
  ProjectScoreBreakdown out;
  out.project_id = project_id;
  out.project_name = std::move(project_name);
  out.project_code = std::move(project_code);
  out.signals = std::move(signals);
  out.score = score;
  out.confidence = score;
  return out;
}

}  // namespace parvix::pipelines
