// Vetted fetching of public web pages named by outside senders.
#include "parvix/pipelines/website_fetch.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "parvix/core/http_client.hpp"
#include "parvix/core/http_status.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::pipelines::website {

namespace {

namespace uni = core::unicode;

bool in_v4(std::uint32_t addr, std::uint32_t net, int bits) {
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (addr & mask) == (net & mask);
}

std::uint32_t v4(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

std::optional<std::string> refuse_v4(std::uint32_t a) {
  if (in_v4(a, v4(127, 0, 0, 0), 8)) return "loopback";
  if (in_v4(a, v4(10, 0, 0, 0), 8) || in_v4(a, v4(172, 16, 0, 0), 12) || in_v4(a, v4(192, 168, 0, 0), 16) ||
      in_v4(a, v4(100, 64, 0, 0), 10))
    return "private";
  if (in_v4(a, v4(169, 254, 0, 0), 16)) return "link-local";
  if (in_v4(a, v4(224, 0, 0, 0), 4)) return "multicast";
  if (in_v4(a, v4(0, 0, 0, 0), 8)) return "unspecified";
  if (in_v4(a, v4(240, 0, 0, 0), 4) || in_v4(a, v4(192, 0, 0, 0), 24) || in_v4(a, v4(198, 18, 0, 0), 15))
    return "reserved";
  return std::nullopt;
}

std::optional<std::string> refuse_v6(const unsigned char* b) {
  static constexpr std::array<unsigned char, 16> zero{};
  if (std::memcmp(b, zero.data(), 16) == 0) return "unspecified";
  bool loop = std::memcmp(b, zero.data(), 15) == 0 && b[15] == 1;
  if (loop) return "loopback";
  // IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d) forms carry an IPv4 address.
  bool mapped = std::memcmp(b, zero.data(), 10) == 0 && b[10] == 0xff && b[11] == 0xff;
  bool compat = std::memcmp(b, zero.data(), 12) == 0;
  if (mapped || compat) return refuse_v4(v4(b[12], b[13], b[14], b[15]));
  // NAT64 (64:ff9b::/96) reaches the embedded IPv4 address.
  static constexpr std::array<unsigned char, 12> nat64{0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, nat64.data(), 12) == 0) return refuse_v4(v4(b[12], b[13], b[14], b[15]));
  if ((b[0] & 0xfe) == 0xfc) return "private";
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return "link-local";
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return "private";
  if (b[0] == 0xff) return "multicast";
  return std::nullopt;
}

class SystemResolver final : public HostResolver {
 public:
  std::expected<std::vector<std::string>, std::string> resolve(const std::string& host) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The trailing dot keeps the resolver's search domains out of it.
    const std::string fqdn = host.ends_with('.') ? host : host + ".";
    int rc = getaddrinfo(fqdn.c_str(), nullptr, &hints, &found);
    if (rc != 0) return std::unexpected(std::string(gai_strerror(rc)));
    std::vector<std::string> out;
    for (auto* p = found; p; p = p->ai_next) {
      char text[INET6_ADDRSTRLEN] = {0};
      const void* src = p->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
      if ((p->ai_family == AF_INET || p->ai_family == AF_INET6) && inet_ntop(p->ai_family, src, text, sizeof text)) {
        std::string a(text);
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(std::move(a));
      }
    }
    freeaddrinfo(found);
    return out;
  }
};

class CurlTransport final : public PageTransport {
 public:
  explicit CurlTransport(Dialer dialer) : dialer_(std::move(dialer)) {}

  std::expected<Page, std::string> get(const std::string& url, const std::string& host, int port,
                                       const std::string& address, std::chrono::milliseconds timeout,
                                       std::uint64_t max_body_bytes) const override {
    core::http::ClientOptions options = core::http::ClientOptions::with_timeouts(timeout, timeout);
    options.max_body_bytes = core::http::kUnlimited;
    options.follow_redirects = false;
    options.use_proxy = false;
    auto client = core::http::HttpClient::create(options);
    if (!client) return std::unexpected(client.error().text());

    auto [dial_address, dial_port] = dialer_ ? dialer_(address, port) : std::pair<std::string, int>(address, port);
    auto bracketed = [](const std::string& a) { return a.find(':') != std::string::npos ? "[" + a + "]" : a; };
    core::http::Request request(core::http::Method::Get, url);
    request.connect_to.push_back(fmt::format("{}:{}:{}:{}", host, port, bracketed(dial_address), dial_port));

    Page page;
    core::http::StreamHandler handler;
    handler.on_head = [&](const core::http::Response& head) {
      page.status = head.status;
      return head.success();  // only a 2xx body is read
    };
    handler.on_data = [&](std::string_view chunk) {
      std::uint64_t room = max_body_bytes - std::min<std::uint64_t>(max_body_bytes, page.body.size());
      page.body.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
      return page.body.size() < max_body_bytes;
    };
    auto response = (*client)->stream(request, handler);
    if (!response) return std::unexpected(response.error().text());
    page.status = response->status;
    page.url = response->url.empty() ? url : response->url;
    if (auto loc = response->header("Location")) page.location = std::string(*loc);
    if (auto ct = response->header("Content-Type")) page.content_type = std::string(*ct);
    if (!page.success()) page.body.clear();
    return page;
  }

 private:
  Dialer dialer_;
};

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool host_char_ok(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'; }


}  // namespace

std::shared_ptr<HostResolver> system_resolver() { return std::make_shared<SystemResolver>(); }

std::shared_ptr<PageTransport> curl_transport(Dialer dialer) { return std::make_shared<CurlTransport>(std::move(dialer)); }

std::optional<std::string> refuse_host_name(std::string_view raw) {
  std::string host = uni::ascii_lower(uni::trim(raw));
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return "empty host name";
  if (host == "localhost" || host.ends_with(".localhost")) return "localhost is not fetched";
  if (host.front() == '[' || host.find(':') != std::string::npos) return "not a plain host name (IP literal or port)";
  in_addr a4{};
  in6_addr a6{};
  if (inet_aton(host.c_str(), &a4) || inet_pton(AF_INET6, host.c_str(), &a6) == 1) return "IP address literals are not fetched";
  if (!std::all_of(host.begin(), host.end(), host_char_ok) || host.size() > 253) return "not a valid host name";
  if (host.find('.') == std::string::npos) return "single-label host names are not fetched";
  std::size_t start = 0;
  std::string_view last;
  while (start <= host.size()) {
    auto end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    std::string_view label(host.data() + start, end - start);
    if (label.empty() || label.size() > 63) return "not a valid host name";
    last = label;
    start = end + 1;
  }
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "IP address literals are not fetched";
  return std::nullopt;
}

std::optional<std::string> refuse_address(std::string_view address) {
  std::string text(address);
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) return refuse_v4(ntohl(a4.s_addr));
  if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) return refuse_v6(a6.s6_addr);
  return "not an IP address";
}

SafeWebClient::SafeWebClient(std::shared_ptr<HostResolver> resolver, std::shared_ptr<PageTransport> transport,
                             FetchLimits limits)
    : resolver_(std::move(resolver)), transport_(std::move(transport)), limits_(limits) {}

std::expected<std::string, std::string> SafeWebClient::vet_host(std::string_view host) const {
  if (auto why = refuse_host_name(host)) return std::unexpected(fmt::format("refused host {}: {}", host, *why));
  std::string name = uni::ascii_lower(uni::trim(host));
  if (name.ends_with('.')) name.pop_back();
  auto addresses = resolver_->resolve(name);
  if (!addresses) return std::unexpected(fmt::format("could not resolve {}: {}", name, addresses.error()));
  if (addresses->empty()) return std::unexpected(fmt::format("could not resolve {}: no address", name));
  for (const auto& a : *addresses)
    if (auto why = refuse_address(a))
      return std::unexpected(fmt::format("refused host {}: it resolves to a {} address ({})", name, *why, a));
  return addresses->front();
}

std::expected<Page, std::string> SafeWebClient::get(const std::string& url) const {
  const auto deadline = std::chrono::steady_clock::now() + limits_.timeout;
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    auto parts = core::url::parse(current);
    if (!parts) return std::unexpected(fmt::format("invalid URL {}: {}", core::url::redact(current), parts.error().message));
    if (parts->has_user_info) return std::unexpected(std::string("refused URL with user information"));
    auto address = vet_host(parts->host);
    if (!address) return std::unexpected(address.error());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string("operation timed out"));
    auto page = transport_->get(current, parts->host, parts->port, *address, left, limits_.max_body_bytes);
    if (!page) return std::unexpected(page.error());
    if (!is_redirect(page->status) || !page->location) return page;
    if (redirects >= limits_.max_redirects)
      return std::unexpected(fmt::format("too many redirects (more than {})", limits_.max_redirects));
    auto next = core::url::resolve(current, *page->location);
    if (!next) return std::unexpected(std::string("refused redirect to an invalid URL"));
    std::string scheme = uni::ascii_lower(next->substr(0, next->find(':')));
    if (scheme != "http" && scheme != "https")
      return std::unexpected(std::string("refused redirect to a non-http(s) URL"));
    current = *next;
  }
}

std::string status_text(int status) { return fmt::format("{} {}", status, core::http::reason_phrase(status)); }

std::expected<std::string, std::string> decode_body(const Page& page) {
  std::string charset;
  if (page.content_type) {
    std::string lower = uni::ascii_lower(*page.content_type);
    if (auto at = lower.find("charset="); at != std::string::npos) {
      std::string_view rest = std::string_view(*page.content_type).substr(at + 8);
      rest = rest.substr(0, rest.find(';'));
      rest = uni::trim(rest);
      if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'')) rest = rest.substr(1, rest.size() - 2);
      charset = std::string(rest);
    }
  }
  std::string lower = uni::ascii_lower(charset);
  if (lower.empty() || lower == "utf-8" || lower == "utf8") charset = "UTF-8";
  icu::UnicodeString text(page.body.data(), static_cast<int32_t>(page.body.size()), charset.c_str());
  if (text.isBogus()) text = icu::UnicodeString(page.body.data(), static_cast<int32_t>(page.body.size()), "UTF-8");
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace parvix::pipelines::website
