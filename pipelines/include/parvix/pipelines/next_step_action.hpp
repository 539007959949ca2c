#pragma once
// The recommended next step of a deal as the next-step insight stores it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::pipelines::agents {

struct NextStepEvidenceRef {
  std::optional<std::int64_t> email_id;  // a stored mail's id
  std::string label;
  bool operator==(const NextStepEvidenceRef&) const = default;
};

struct NextStepAction {
  std::string kind;  // "internal", "email", "meeting" or "calendar"
  std::string instruction;
  std::string exact_text;
  std::string owner;
  std::string due;
  std::string rationale;
  std::vector<NextStepEvidenceRef> evidence_refs;
  double confidence = 0.0;  // 0 to 1
  std::string stage_read;
  bool operator==(const NextStepAction&) const = default;
};

// Every key in declared order, empty and null values included; a non-finite
// confidence is null.
core::json::Ordered next_step_action_to_json(const NextStepAction& action);

}  // namespace parvix::pipelines::agents
