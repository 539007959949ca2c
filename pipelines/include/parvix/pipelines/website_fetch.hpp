#pragma once
// Fetching public web pages named by outside senders, safely: host names are
// vetted before any connection (no IP literals, no "localhost", no single-label
// names, no name that resolves to a loopback, private, link-local, multicast or
// otherwise non-public address), the connection is pinned to the vetted
// address, every redirect is vetted the same way and must stay on http(s), and
// each page is bounded in time and size. Name resolution and the transport are
// injectable so tests can map names to a fake site on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvix::pipelines::website {

// Resolves a host name to its numeric addresses.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual std::expected<std::vector<std::string>, std::string> resolve(const std::string& host) const = 0;
};

// The system's resolver (getaddrinfo on the fully qualified name).
std::shared_ptr<HostResolver> system_resolver();

struct Page {
  int status = 0;
  std::string url;                          // the URL that gave this answer
  std::optional<std::string> location;      // of a redirect
  std::optional<std::string> content_type;  // header value as sent
  std::string body;                         // 2xx only, cut at the size cap
  bool success() const { return status >= 200 && status <= 299; }
};

// One GET without following redirects, connecting to `address` for the URL's host.
class PageTransport {
 public:
  virtual ~PageTransport() = default;
  virtual std::expected<Page, std::string> get(const std::string& url, const std::string& host, int port,
                                               const std::string& address, std::chrono::milliseconds timeout,
                                               std::uint64_t max_body_bytes) const = 0;
};

// Where a connection to (address, port) really goes; tests send it to a local fake.
using Dialer = std::function<std::pair<std::string, int>(const std::string& address, int port)>;

// The HTTP client over libcurl, without proxy, cookies or added headers.
// Without a dialer it connects to the vetted address itself.
std::shared_ptr<PageTransport> curl_transport(Dialer dialer = {});

struct FetchLimits {
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // one page with its redirects
  int max_redirects = 5;
  std::uint64_t max_body_bytes = 2ull << 20;
};

// Why a host is refused before any connection; none when it may be fetched.
std::optional<std::string> refuse_host_name(std::string_view host);
// Why an address may not be connected to; none for a public address.
std::optional<std::string> refuse_address(std::string_view address);

class SafeWebClient {
 public:
  SafeWebClient(std::shared_ptr<HostResolver> resolver, std::shared_ptr<PageTransport> transport,
                FetchLimits limits = {});

  // The vetted address to connect to for the host, or why it is refused.
  std::expected<std::string, std::string> vet_host(std::string_view host) const;
  // GET with redirects followed and vetted hop by hop; the error is a text.
  std::expected<Page, std::string> get(const std::string& url) const;

 private:
  std::shared_ptr<HostResolver> resolver_;
  std::shared_ptr<PageTransport> transport_;
  FetchLimits limits_;
};

// "404 Not Found": the number and its reason phrase.
std::string status_text(int status);

// The body decoded by the charset of the Content-Type (UTF-8 when none);
// an unknown charset or undecodable bytes are an error.
std::expected<std::string, std::string> decode_body(const Page& page);

}  // namespace parvix::pipelines::website
