#pragma once
// Small pieces shared by the HTTP model back ends: request URLs, status texts,
// the credential transport rule and the current time.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai::support {

// A non-negative JSON integer that fits 32 bits, else none.
inline std::optional<std::uint32_t> u32_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The base URL without its trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view base_url);
// The base URL without its trailing "/" characters, then `path`.
std::string join_path(std::string_view base_url, std::string_view path);

// "429 Too Many Requests"; a code without a standard phrase gives
// "<code> <unknown status code>".
std::string status_with_reason(int status);
// How a failed status reads as a client error: "HTTP status client error
// (404 Not Found)" or "HTTP status server error (500 Internal Server Error)".
std::string failed_status_description(int status);

// True when a credential must not go to this URL: plain http to a host that is
// not loopback. Other URLs are left to the HTTP client (https, or ones it rejects).
bool credential_transport_refused(std::string_view url);

// Unix seconds of the clock, 0 before 1970.
std::uint64_t unix_seconds(const core::Clock& clock);
std::uint64_t unix_nanos(const core::Clock& clock);

bool is_success(int status);

// Whole seconds as a client time-out, saturated instead of overflowing.
std::chrono::milliseconds whole_seconds(std::uint64_t secs);

}  // namespace parvix::ai::support
