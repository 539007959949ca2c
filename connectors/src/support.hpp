#pragma once
// Small helpers shared by the mail clients.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/http_client.hpp"
#include "parvix/core/json.hpp"

namespace parvix::connectors::support {

// A Retry-After value that counts: printable ASCII (or tab) only, and wholly an
// unsigned decimal that fits 64 bits, with at most one leading "+".
std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value);

// How long to really wait for a server-given number of seconds: never more than `cap`.
std::chrono::milliseconds capped_wait(std::uint64_t secs, std::chrono::seconds cap);

// Reads a whole body as one record; failures become the HTTP client's decode error.
template <class T>
std::expected<T, core::http::HttpError> decode_body(std::string_view body) {
  auto r = core::json::from_text<T>(body);
  if (!r) return std::unexpected(core::http::decode_error(core::json::redacted_message(r.error().message)));
  return std::move(*r);
}

// The five HTML special characters as entities.
std::string html_escape(std::string_view text);

// True when a header value would break its line.
bool has_line_break(std::string_view value);

}  // namespace parvix::connectors::support
