#pragma once
// The deterministic, model-free classifier of a mail: category, urgency,
// intent and sentiment from the signal schema's patterns and keywords, the
// decision and issue lines of the body, a confidence and the reason codes.
#include <optional>
#include <string>
#include <vector>

#include "parvix/core/regex.hpp"
#include "parvix/pipelines/content.hpp"
#include "parvix/store/project_identify_store.hpp"

namespace parvix::pipelines {

struct ExtractedDecision {
  std::string statement;
  std::optional<std::string> owner;
  std::optional<std::string> date;
  double confidence = 0.0;
  bool operator==(const ExtractedDecision&) const = default;
};

struct ExtractedIssue {
  std::string statement;
  std::optional<std::string> severity;
  std::optional<std::string> owner;
  std::optional<std::string> due_date;
  double confidence = 0.0;
  bool operator==(const ExtractedIssue&) const = default;
};

struct EmailSignals {
  std::optional<std::string> category;
  std::optional<std::string> urgency;
  std::optional<std::string> intent;
  std::optional<std::string> sentiment;
  double overall_confidence = 0.0;
  std::vector<ExtractedDecision> decisions;
  std::vector<ExtractedIssue> open_issues;
  std::string extractor_kind;
  std::string extractor_version;
};

struct SignalResult {
  EmailSignals signals;
  std::vector<std::string> reason_codes;
  double confidence = 0.0;
};

namespace signal_engine {
// The usable patterns as one case-insensitive alternation; none when no pattern compiles.
std::optional<core::Regex> compile_any(const std::vector<std::string>& patterns);

// Compact JSON arrays as stored in `email_signals` (absent texts as null).
std::string decisions_json(const std::vector<ExtractedDecision>& decisions);
std::string open_issues_json(const std::vector<ExtractedIssue>& issues);
}  // namespace signal_engine

class SignalEngine {
 public:
  static SignalEngine with_schema(const store::types::settings::SignalSchema& schema);
  SignalResult classify(const content::EmailContent& content) const;

  const std::string& schema_name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string> blocker_keywords_, fyi_keywords_, strong_negative_keywords_;
  std::optional<core::Regex> decision_, request_, risk_, issue_, admin_, high_, medium_, negative_, positive_;
};

}  // namespace parvix::pipelines
