#pragma once
// Rate-limits a repeated warning process-wide: one line per key and interval,
// carrying how many were held back since the last.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parvix/core/clock.hpp"

namespace parvix::core {

// The number of warnings suppressed since the last one let through, when the
// caller may log now; none when it must stay silent.
std::optional<std::uint64_t> warn_throttle(std::string_view key, std::chrono::nanoseconds interval);
// The same on the monotonic time of `clock`.
std::optional<std::uint64_t> warn_throttle(std::string_view key, std::chrono::nanoseconds interval,
                                           const Clock& clock);

}  // namespace parvix::core
