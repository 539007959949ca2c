#pragma once
// The Deal Brief: the one structured judgement of a deal that the deal view
// shows, and its writers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::pipelines::agents {

// One entry of `helping` or `hurting`.
struct DealBriefSignal {
  std::string label;
  std::string severity;  // "high", "medium", "low" or empty
  std::string evidence;
  bool operator==(const DealBriefSignal&) const = default;
};

// One demo step.
struct DealBriefStep {
  std::string what_to_show;
  std::string why_it_matters;
  std::string talk_track;
  bool operator==(const DealBriefStep&) const = default;
};

struct BriefSectionItem {
  std::string primary;
  std::string secondary;
  std::string note;
  bool operator==(const BriefSectionItem&) const = default;
};

struct BriefSection {
  std::string key;
  std::string title;
  std::string body;
  std::vector<BriefSectionItem> items;
  bool operator==(const BriefSection&) const = default;
};

struct DealBriefDimension {
  std::string dimension;
  double score = 0.0;  // 1 to 10
  std::string rationale;
  bool operator==(const DealBriefDimension&) const = default;
};

// Members in declared order, which is also the order of the written keys.
// Copying a brief copies every member deeply.
struct DealBriefReport {
  double win_probability = 0.0;
  std::string direction;
  double on_time_probability = 0.0;
  std::string stage;
  std::vector<DealBriefSignal> helping;
  std::vector<DealBriefSignal> hurting;
  std::string verdict;
  std::string snapshot;
  std::vector<DealBriefStep> demo_flow;
  std::vector<BriefSection> sections;
  std::vector<std::string> gaps_and_risks;
  std::string positioning;
  std::vector<DealBriefDimension> confidence;
  double overall_confidence = 0.0;
  std::vector<std::string> next_steps;
  std::int64_t generated_at = 0;
  std::string coverage_note;
  std::optional<std::uint64_t> corpus_emails;
  std::optional<std::uint64_t> corpus_calls;
  std::optional<bool> corpus_read_all;
  std::optional<std::uint64_t> corpus_est_tokens;
  // The read the brief was built from; its objects keep their keys ascending.
  std::optional<core::json::Value> deal_read;
  std::optional<std::int64_t> demo_prep_at;
};

// The record's own form: keys in declared order; a non-finite number is null;
// the four corpus members are always written (null when absent); `deal_read`
// and `demo_prep_at` are left out when absent.
core::json::Ordered brief_to_json(const DealBriefReport& brief);
std::string brief_to_text(const DealBriefReport& brief);

// The same members and values as an in-memory value, every object's keys ascending.
core::json::Value brief_to_value(const DealBriefReport& brief);

}  // namespace parvix::pipelines::agents
