#pragma once
// The calendar quarter that the portfolio figures of a workspace chat list
// closing deals in.
#include <cstdint>
#include <string>

namespace parvix::pipelines::chat::retrieval::types {

struct QuarterBounds {
  std::int64_t start = 0;  // Unix seconds, UTC, inclusive
  std::int64_t end = 0;    // Unix seconds, UTC, exclusive
  std::string label;       // "Q4 2025"

  bool operator==(const QuarterBounds&) const = default;
};

// The UTC calendar quarter holding the time (the current time when the time
// has no calendar date); (0, the largest time, "this quarter") when the
// quarter's dates cannot be formed.
QuarterBounds calendar_quarter_bounds(std::int64_t unix_seconds);

}  // namespace parvix::pipelines::chat::retrieval::types
