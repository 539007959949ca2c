// The HTTP client over libcurl: one share handle per client pools connections,
// DNS answers and TLS sessions; each request runs on its own easy handle.
#include "parvix/core/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::core::http {

namespace {

bool is_absolute(std::string_view url) {
  auto lower = unicode::ascii_lower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// Header names and values go on the wire as given, so neither may break a line.
bool header_is_clean(const Header& h) {
  if (h.name.empty()) return false;
  for (unsigned char c : h.name)
    if (c <= 0x20 || c == ':' || c >= 0x7f) return false;
  for (unsigned char c : h.value)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

long as_millis(std::chrono::milliseconds d) { return d.count() <= 0 ? 0L : static_cast<long>(d.count()); }

// Loopback hosts never go through a proxy; the user's own NO_PROXY still counts.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list += ',';
      list += v;
      break;
    }
  }
  return list;
}

struct Transfer {
  CURL* easy = nullptr;
  const StreamHandler* handler = nullptr;
  Response response;
  std::uint64_t cap = kUnlimited;
  std::uint64_t received = 0;
  bool head_done = false;
  bool streaming_body = false;
  bool stopped = false;    // the handler ended the transfer
  bool too_large = false;  // the body passed the cap
  std::stop_token stop;

  void finish_head() {
    if (head_done) return;
    head_done = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    response.status = static_cast<int>(code);
    if (!handler) return;
    streaming_body = response.success() && handler->on_data;
    if (handler->on_head && !handler->on_head(response)) stopped = true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a 1xx or a followed redirect): forget the last one's headers.
    t->response.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return size * count;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  t->response.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->finish_head();
  if (t->stopped) return 0;
  if (t->cap != kUnlimited && (t->received > t->cap || n > t->cap - t->received)) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (t->streaming_body) {
    if (!t->handler->on_data(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
    return n;
  }
  t->response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop.stop_requested() ? 1 : 0;
}

HttpError failure(HttpErrorKind kind, std::string_view summary, const Request& request, std::string_view url,
                  std::string detail) {
  return HttpError(kind, fmt::format("{} for {} {}: {}", summary, method_name(request.method), url::redact(url), detail),
                   std::move(detail));
}

HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpErrorKind::Tls;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpErrorKind::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::Cancelled;
    default:
      return HttpErrorKind::Transport;
  }
}

std::string_view summary_of(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::InvalidUrl: return "invalid URL";
    case HttpErrorKind::Connect: return "connection failed";
    case HttpErrorKind::Tls: return "TLS failure";
    case HttpErrorKind::Timeout: return "operation timed out";
    case HttpErrorKind::TooLarge: return "response body too large";
    case HttpErrorKind::Cancelled: return "request cancelled";
    default: return "error sending request";
  }
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (unicode::ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::vector<std::string_view> find_headers(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> out;
  for (const auto& h : headers)
    if (unicode::ascii_iequals(h.name, name)) out.emplace_back(h.value);
  return out;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

HttpError decode_error(std::string why) {
  return HttpError(HttpErrorKind::Decode, "error decoding response body: " + why, why);
}

Request& Request::header(std::string name, std::string value) {
  for (auto& h : headers)
    if (unicode::ascii_iequals(h.name, name)) {
      h.value = std::move(value);
      return *this;
    }
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(std::string_view token) { return header("Authorization", fmt::format("Bearer {}", token)); }

Request& Request::json(std::string text) {
  body = std::move(text);
  return header("Content-Type", "application/json");
}

Request& Request::form(const url::FormPairs& pairs) {
  body = url::form_urlencode(pairs);
  return header("Content-Type", "application/x-www-form-urlencoded");
}

// ---------------------------------------------------------------------------

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }

  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
};

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {}

HttpClient::~HttpClient() = default;

HttpResult<std::shared_ptr<HttpClient>> HttpClient::create(ClientOptions options) {
  global_init();
  for (const auto& h : options.default_headers)
    if (!header_is_clean(h))
      return std::unexpected(HttpError(HttpErrorKind::Build, "failed to build HTTP client: invalid default header"));
  std::shared_ptr<HttpClient> client(new HttpClient(std::move(options)));
  auto& s = *client->shared_;
  s.share = curl_share_init();
  if (!s.share) return std::unexpected(HttpError(HttpErrorKind::Build, "failed to build HTTP client: no share handle"));
  curl_share_setopt(s.share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(s.share, CURLSHOPT_USERDATA, &s);
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return client;
}

std::string HttpClient::resolve_url(std::string_view url) const {
  if (is_absolute(url) || options_.base_url.empty()) return std::string(url);
  return url::join(options_.base_url, url);
}

HttpResult<Response> HttpClient::send(const Request& request) const { return perform(request, nullptr); }

HttpResult<Response> HttpClient::stream(const Request& request, const StreamHandler& handler) const {
  return perform(request, &handler);
}

HttpResult<Response> HttpClient::perform(const Request& request, const StreamHandler* handler) const {
  const std::string target = url::escape_unsafe(resolve_url(request.url));
  auto fail = [&](HttpErrorKind kind, std::string detail) {
    return std::unexpected(failure(kind, summary_of(kind), request, target, std::move(detail)));
  };
  if (!is_absolute(target)) return fail(HttpErrorKind::InvalidUrl, "not an absolute http or https URL");

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return fail(HttpErrorKind::Transport, "cannot create a transfer handle");
  CURL* h = easy.get();

  // Headers: the request's own, then defaults it does not override; curl's own
  // Accept, form Content-Type and Expect are suppressed.
  std::unique_ptr<curl_slist, SlistFree> list;
  auto add = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
  Headers all = request.headers;
  for (const auto& d : options_.default_headers)
    if (!find_header(all, d.name)) all.push_back(d);
  for (const auto& hd : all) {
    if (!header_is_clean(hd)) return fail(HttpErrorKind::InvalidUrl, fmt::format("invalid header \"{}\"", hd.name));
    add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
  }
  if (!find_header(all, "Accept")) add("Accept:");
  if (!find_header(all, "Content-Type")) add("Content-Type:");
  add("Expect:");

  Transfer t;
  t.easy = h;
  t.handler = handler;
  t.cap = request.max_body_bytes.value_or(options_.max_body_bytes);
  t.stop = request.stop;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy_list().c_str());
  if (!options_.use_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_millis(request.connect_timeout.value_or(options_.connect_timeout)));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_millis(request.total_timeout.value_or(options_.total_timeout)));
  if (auto idle = request.idle_timeout.value_or(options_.idle_timeout); idle.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>((idle.count() + 999) / 1000)));
  }
  if (t.cap != kUnlimited) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
  if (options_.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }

  std::unique_ptr<curl_slist, SlistFree> connect_to;
  for (const auto& entry : request.connect_to)
    connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());

  std::string range;
  if (request.range) {
    range = request.range->last ? fmt::format("{}-{}", request.range->first, *request.range->last)
                                : fmt::format("{}-", request.range->first);
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  }

  const bool with_body = !request.body.empty() || request.method == Method::Post || request.method == Method::Put ||
                         request.method == Method::Patch;
  switch (request.method) {
    case Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::Head: curl_easy_setopt(h, CURLOPT_NOBODY, 1L); break;
    case Method::Post: break;
    default: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str()); break;
  }
  if (with_body && request.method != Method::Get && request.method != Method::Head) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped)) {
    t.finish_head();
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    t.response.url = effective ? effective : target;
    return std::move(t.response);
  }
  std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fail(HttpErrorKind::TooLarge, fmt::format("the body passed the limit of {} bytes", t.cap));
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail(HttpErrorKind::Cancelled, "stopped by the caller");
  return fail(kind_of(code), std::move(detail));
}

}  // namespace parvix::core::http
