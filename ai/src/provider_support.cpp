// Request URLs, status texts, the credential transport rule and time for the HTTP back ends.
#include "provider_support.hpp"

#include <fmt/format.h>

#include "parvix/core/http_status.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::support {

std::string_view trim_trailing_slashes(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

std::string join_path(std::string_view base_url, std::string_view path) {
  std::string out(trim_trailing_slashes(base_url));
  out += path;
  return out;
}

std::string status_with_reason(int status) { return fmt::format("{} {}", status, core::http::reason_phrase(status)); }

std::string failed_status_description(int status) {
  return fmt::format("HTTP status {} error ({})", status >= 500 ? "server" : "client", status_with_reason(status));
}

bool credential_transport_refused(std::string_view url) {
  if (core::unicode::ascii_lower(url.substr(0, 7)) != "http://") return false;
  return !core::platform_token::origin_accepts_bearer(url);
}

std::uint64_t unix_seconds(const core::Clock& clock) {
  auto s = clock.unix_seconds();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint64_t unix_nanos(const core::Clock& clock) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

std::chrono::milliseconds whole_seconds(std::uint64_t secs) {
  constexpr std::uint64_t kMax = std::chrono::milliseconds::max().count() / 1000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(secs > kMax ? kMax : secs) * 1000);
}

}  // namespace parvix::ai::support
