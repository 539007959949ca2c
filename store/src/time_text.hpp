#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace parvix::store::detail {

// RFC 3339 in UTC with "+00:00". `nanos` (0..999999999) is written with 3, 6
// or 9 digits as needed, or not at all when 0. None for years outside 0..9999.
std::optional<std::string> rfc3339_utc(std::int64_t unix_seconds, std::int64_t nanos);

}  // namespace parvix::store::detail
