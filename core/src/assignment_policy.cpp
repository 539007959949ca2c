#include "parvix/core/assignment_policy.hpp"

namespace parvix::core {

void AssignmentPolicyConfig::read_json(json::ObjectReader& r) {
  r.optional("confidence_threshold", confidence_threshold)
      .optional("margin_threshold", margin_threshold)
      .optional("immediate_window_hours", immediate_window_hours)
      .optional("today_window_hours", today_window_hours)
      .optional("this_week_window_hours", this_week_window_hours)
      .optional("deadline_padding_hours", deadline_padding_hours)
      .optional("green_occupancy_threshold", green_occupancy_threshold)
      .optional("red_occupancy_threshold", red_occupancy_threshold)
      .optional("max_candidates", max_candidates)
      .optional("calendar_stale_hours", calendar_stale_hours)
      .optional("enable_time_entry_signals", enable_time_entry_signals)
      .optional("time_entry_weight", time_entry_weight);
}

void AssignmentPolicyConfig::write_json(json::ObjectWriter& w) const {
  w.field("confidence_threshold", confidence_threshold)
      .field("margin_threshold", margin_threshold)
      .field("immediate_window_hours", immediate_window_hours)
      .field("today_window_hours", today_window_hours)
      .field("this_week_window_hours", this_week_window_hours)
      .field("deadline_padding_hours", deadline_padding_hours)
      .field("green_occupancy_threshold", green_occupancy_threshold)
      .field("red_occupancy_threshold", red_occupancy_threshold)
      .field("max_candidates", max_candidates)
      .field("calendar_stale_hours", calendar_stale_hours)
      .field("enable_time_entry_signals", enable_time_entry_signals)
      .field("time_entry_weight", time_entry_weight);
}

}  // namespace parvix::core
