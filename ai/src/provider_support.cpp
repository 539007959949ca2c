// Request URLs, status texts, the credential transport rule and time for the HTTP back ends.
#include "provider_support.hpp"

#include <fmt/format.h>

#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::support {

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace

std::string_view trim_trailing_slashes(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

std::string join_path(std::string_view base_url, std::string_view path) {
  std::string out(trim_trailing_slashes(base_url));
  out += path;
  return out;
}

std::string status_with_reason(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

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
