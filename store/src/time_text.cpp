#include "time_text.hpp"

#include <ctime>

#include <fmt/format.h>

namespace parvix::store::detail {

std::optional<std::string> rfc3339_utc(std::int64_t unix_seconds, std::int64_t nanos) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return std::nullopt;
  long year = static_cast<long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec);
  if (nanos > 0) {
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
    else out += fmt::format(".{:09}", nanos);
  }
  out += "+00:00";
  return out;
}

}  // namespace parvix::store::detail
