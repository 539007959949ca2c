#pragma once
// URL helpers: our one percent-encoder, the form encoder, checked path
// segments, and parsing, comparing and resolving URLs on libcurl's URL API.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/error.hpp"

namespace parvix::core::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Every byte other than the RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~)
// as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view bytes);

// The application/x-www-form-urlencoded serializer of the WHATWG URL standard:
// A-Z a-z 0-9 * - . _ stay, a space becomes "+", every other byte is %XX.
std::string form_encode(std::string_view bytes);
// name=value pairs in the given order, joined by "&".
std::string form_urlencode(const FormPairs& pairs);

// One URL path segment built from an outside id or name: percent-encoded, and
// refused when it is empty, "." or "..", or holds a control character.
CoreResult<std::string> path_segment(std::string_view raw);

// A URL text as a request can carry it: bytes that a URL cannot hold (controls,
// space, non-ASCII, and " < > \ ^ ` { | }) become %XX; everything else, existing
// escapes included, stays as it is.
std::string escape_unsafe(std::string_view url);

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  int port = 0;        // explicit, else the scheme's default
  std::string path;    // dot segments removed, "/" when empty
  std::string query;   // without "?"
  bool has_user_info = false;
};

// Parses an absolute http or https URL.
CoreResult<Parts> parse(std::string_view absolute_url);

// localhost, 127.0.0.0/8, ::1 and IPv4-mapped 127.x (brackets optional).
bool is_loopback_host(std::string_view host);

// True when `candidate` is an http(s) URL on the same scheme, host and port as
// `base`, without user information, whose path is the base's path or lies below
// it (segment-wise: "/v1.0" covers "/v1.0/me" but not "/v1.0x").
bool is_under(std::string_view candidate, std::string_view base);

// True when both are http(s) URLs of the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// Resolves a relative reference (absolute path, relative path, query only,
// scheme-relative) against an absolute base URL.
CoreResult<std::string> resolve(std::string_view base, std::string_view reference);

// The URL without user information, query and fragment: fit for logs and error texts.
std::string redact(std::string_view url);

// Base URL joined with a path: trailing slashes of the base dropped, one "/" between.
std::string join(std::string_view base, std::string_view path);

}  // namespace parvix::core::url
