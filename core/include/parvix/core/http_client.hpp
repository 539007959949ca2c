#pragma once
// The one HTTP client of the system, over libcurl. A client holds its settings
// (base URL, connect and total time-outs, body size cap, redirect policy) and a
// connection pool shared by every request sent through it; it is safe to use
// from many threads at once. Requests block the calling thread; a stop token
// cancels one. Redirects are not followed unless the client opts in, loopback
// hosts are never reached through a proxy, and no URL query or header value
// ever appears in an error text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/core/url.hpp"

namespace parvix::core::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first value of a header; names compare without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
// Every value of a header, in the order received.
std::vector<std::string_view> find_headers(const Headers& headers, std::string_view name);

enum class Method { Get, Head, Post, Put, Patch, Delete };
std::string_view method_name(Method method);

inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 64ull << 20;

struct ClientOptions {
  // Request URLs that are not absolute (http:// or https://) are joined to it.
  std::string base_url;
  // Zero means no limit.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
  // Fails a transfer during which no byte arrives for this long; zero: off.
  std::chrono::milliseconds idle_timeout{0};
  // Largest response body kept or streamed; kUnlimited for none.
  std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
  // Redirects are answered to the caller unless this is set. When set, only
  // http and https targets are followed, and headers that carry credentials are
  // dropped when the host changes.
  bool follow_redirects = false;
  int max_redirects = 5;
  // Sent with every request unless the request sets the same header.
  Headers default_headers;
  // Off: never through a proxy, whatever the environment configures.
  bool use_proxy = true;

  // These time-outs, every other setting at its default.
  static ClientOptions with_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    ClientOptions o;
    o.connect_timeout = connect;
    o.total_timeout = total;
    return o;
  }
};

// Bytes first to last inclusive; no last means to the end.
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

struct Request {
  Method method = Method::Get;
  std::string url;  // absolute, or relative to the client's base URL
  Headers headers;  // sent as given; no Accept or Content-Type is added
  std::string body;
  std::optional<ByteRange> range;
  // Per-request overrides of the client's settings.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<std::chrono::milliseconds> idle_timeout;
  std::optional<std::uint64_t> max_body_bytes;
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: the connection for
  // HOST:PORT goes to the other address (an address vetted beforehand), while
  // the URL, Host header and TLS name stay as they are.
  std::vector<std::string> connect_to;
  std::stop_token stop;

  Request() = default;
  Request(Method m, std::string u) : method(m), url(std::move(u)) {}

  Request& header(std::string name, std::string value);
  Request& bearer(std::string_view token);
  // Sets the body and its Content-Type "application/json".
  Request& json(std::string text);
  // Sets the form-encoded body and its Content-Type "application/x-www-form-urlencoded".
  Request& form(const url::FormPairs& pairs);
};

struct Response {
  int status = 0;
  Headers headers;   // of the final answer, in the order received
  std::string body;  // empty when streamed (2xx)
  std::string url;   // the URL that gave the final answer

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

enum class HttpErrorKind {
  Build,      // the client could not be created
  InvalidUrl, // the URL does not parse or is not http(s)
  Connect,    // name resolution or connection failed
  Tls,        // TLS handshake or certificate failure
  Timeout,    // connect, total or idle time-out
  TooLarge,   // the body passed the size cap
  Cancelled,  // the stop token was triggered
  Transport,  // any other failure while sending or receiving
  Decode,     // a body that does not decode into the expected record
};
using HttpError = LayerError<HttpErrorKind>;
template <class T>
using HttpResult = std::expected<T, HttpError>;

// The error for a body that does not decode: "error decoding response body: <why>".
HttpError decode_error(std::string why);

struct StreamHandler {
  // Called once the status and headers of the final answer are known, before
  // any body byte; returning false ends the transfer (the call still succeeds).
  std::function<bool(const Response& head)> on_head;
  // Called with each piece of a 2xx body as it arrives; returning false ends
  // the transfer (the call still succeeds). Bodies of other statuses are not
  // streamed: they are collected into the returned response's body.
  std::function<bool(std::string_view chunk)> on_data;
};

class HttpClient {
 public:
  static HttpResult<std::shared_ptr<HttpClient>> create(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const { return options_; }
  // The absolute URL a request URL stands for.
  std::string resolve_url(std::string_view url) const;

  // Sends the request and reads the whole answer. Any status is a response;
  // only a failure to get one is an error.
  HttpResult<Response> send(const Request& request) const;
  // Sends the request and hands the body over piece by piece.
  HttpResult<Response> stream(const Request& request, const StreamHandler& handler) const;

 private:
  struct Shared;
  explicit HttpClient(ClientOptions options);
  HttpResult<Response> perform(const Request& request, const StreamHandler* handler) const;

  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace parvix::core::http
