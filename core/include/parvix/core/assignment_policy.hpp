#pragma once
// The policy of the e-mail owner recommendation: thresholds, time windows and
// weights. Every setting is optional; an unset one leaves the recommendation's
// own default in force.
#include <cstdint>
#include <optional>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core {

// Read strictly: absent and null keys are unset, unknown keys are ignored, and
// a value of the wrong type (a fraction for an integer setting, a negative
// `max_candidates`) makes the whole record unreadable. Written with all twelve
// keys in a fixed order, null for every unset setting.
struct AssignmentPolicyConfig {
  std::optional<double> confidence_threshold;
  std::optional<double> margin_threshold;
  std::optional<std::int64_t> immediate_window_hours;
  std::optional<std::int64_t> today_window_hours;
  std::optional<std::int64_t> this_week_window_hours;
  std::optional<std::int64_t> deadline_padding_hours;
  std::optional<double> green_occupancy_threshold;
  std::optional<double> red_occupancy_threshold;
  std::optional<std::uint64_t> max_candidates;
  std::optional<std::int64_t> calendar_stale_hours;
  std::optional<bool> enable_time_entry_signals;
  std::optional<double> time_entry_weight;

  static constexpr std::string_view json_name = "AssignmentPolicyConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const AssignmentPolicyConfig&) const = default;
};

}  // namespace parvix::core
