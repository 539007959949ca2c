#pragma once
// An instant in UTC read from an RFC 3339 date-time with a zone designator;
// sub-second digits are kept to the nanosecond.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::connectors {

struct UtcInstant {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanos = 0;

  auto operator<=>(const UtcInstant&) const = default;
  // "2024-05-01T10:00:00.5Z" form, fraction without trailing zeros.
  std::string to_rfc3339() const;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; anything else is none.
std::optional<UtcInstant> parse_rfc3339(std::string_view text);

}  // namespace parvix::connectors

namespace parvix::core::json {
template <>
struct Codec<connectors::UtcInstant> {
  static CoreResult<connectors::UtcInstant> read(const Value& v, const ReadContext&);
  static Ordered write(const connectors::UtcInstant& t) { return Ordered(t.to_rfc3339()); }
};
}  // namespace parvix::core::json
