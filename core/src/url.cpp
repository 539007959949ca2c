// URL encoding, parsing, comparison and resolution.
#include "parvix/core/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::core::url {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0f];
}

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(h, part, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

std::unexpected<CoreError> url_error(std::string_view what, CURLUcode rc) {
  return core_error(CoreErrorKind::InvalidInput, fmt::format("{}: {}", what, curl_url_strerror(rc)),
                    curl_url_strerror(rc));
}

CoreResult<UrlHandle> parse_handle(std::string_view text) {
  UrlHandle h(curl_url());
  if (!h) return core_error(CoreErrorKind::InvalidInput, "cannot allocate a URL handle");
  const std::string escaped = escape_unsafe(text);
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, escaped.c_str(), 0); rc != CURLUE_OK)
    return url_error("invalid URL", rc);
  return h;
}

bool path_covers(std::string_view base_path, std::string_view path) {
  while (base_path.size() > 1 && base_path.back() == '/') base_path.remove_suffix(1);
  if (base_path == "/" || base_path.empty()) return true;
  if (!path.starts_with(base_path)) return false;
  return path.size() == base_path.size() || path[base_path.size()] == '/' || path[base_path.size()] == '?';
}

}  // namespace

std::string percent_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else append_escape(out, c);
  }
  return out;
}

std::string form_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else append_escape(out, c);
  }
  return out;
}

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

CoreResult<std::string> path_segment(std::string_view raw) {
  if (raw.empty()) return core_error(CoreErrorKind::InvalidInput, "invalid path segment: empty");
  if (raw == "." || raw == "..")
    return core_error(CoreErrorKind::InvalidInput, fmt::format("invalid path segment: \"{}\"", raw));
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7f)
      return core_error(CoreErrorKind::InvalidInput, "invalid path segment: contains a control character");
  return percent_encode(raw);
}

std::string escape_unsafe(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    const bool unsafe = c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                        c == '`' || c == '{' || c == '|' || c == '}';
    if (unsafe) append_escape(out, c);
    else out += static_cast<char>(c);
  }
  return out;
}

CoreResult<Parts> parse(std::string_view absolute_url) {
  auto h = parse_handle(absolute_url);
  if (!h) return std::unexpected(h.error());
  Parts p;
  p.scheme = unicode::ascii_lower(get_part(h->get(), CURLUPART_SCHEME).value_or(""));
  if (p.scheme != "http" && p.scheme != "https")
    return core_error(CoreErrorKind::InvalidInput, fmt::format("unsupported URL scheme \"{}\"", p.scheme));
  p.host = unicode::ascii_lower(get_part(h->get(), CURLUPART_HOST).value_or(""));
  if (p.host.empty()) return core_error(CoreErrorKind::InvalidInput, "URL without host");
  auto port = get_part(h->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0");
  std::from_chars(port.data(), port.data() + port.size(), p.port);
  p.path = get_part(h->get(), CURLUPART_PATH).value_or("/");
  if (p.path.empty()) p.path = "/";
  p.query = get_part(h->get(), CURLUPART_QUERY).value_or("");
  p.has_user_info = get_part(h->get(), CURLUPART_USER).has_value() ||
                    get_part(h->get(), CURLUPART_PASSWORD).has_value();
  return p;
}

bool is_loopback_host(std::string_view host) {
  if (host.empty()) return false;
  if (unicode::ascii_lower(host) == "localhost") return true;
  std::string h(host);
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    h = h.substr(1, h.size() - 2);
  }
  in6_addr a6{};
  if (::inet_pton(AF_INET6, h.c_str(), &a6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
  in_addr a4{};
  if (::inet_pton(AF_INET, h.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto pa = parse(a);
  auto pb = parse(b);
  return pa && pb && pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

bool is_under(std::string_view candidate, std::string_view base) {
  auto pc = parse(candidate);
  auto pb = parse(base);
  if (!pc || !pb || pc->has_user_info) return false;
  if (pc->scheme != pb->scheme || pc->host != pb->host || pc->port != pb->port) return false;
  return path_covers(pb->path, pc->path);
}

CoreResult<std::string> resolve(std::string_view base, std::string_view reference) {
  auto h = parse_handle(base);
  if (!h) return std::unexpected(h.error());
  const std::string escaped = escape_unsafe(reference);
  if (auto rc = curl_url_set(h->get(), CURLUPART_URL, escaped.c_str(), 0); rc != CURLUE_OK)
    return url_error("cannot resolve URL", rc);
  auto out = get_part(h->get(), CURLUPART_URL);
  if (!out) return core_error(CoreErrorKind::InvalidInput, "cannot resolve URL");
  return *out;
}

std::string redact(std::string_view url) {
  std::string_view s = url.substr(0, url.find_first_of("?#"));
  auto scheme_end = s.find("://");
  if (scheme_end == std::string_view::npos) return std::string(s);
  const auto authority_start = scheme_end + 3;
  const auto authority_end = std::min(s.find('/', authority_start), s.size());
  const auto at = s.substr(authority_start, authority_end - authority_start).rfind('@');
  if (at == std::string_view::npos) return std::string(s);
  return std::string(s.substr(0, authority_start)) + std::string(s.substr(authority_start + at + 1));
}

std::string join(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  if (!path.starts_with('/')) out += '/';
  out += path;
  return out;
}

}  // namespace parvix::core::url
