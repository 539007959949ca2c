// Graph mail client: construction, requests, the folder listing with its retry
// policy, the retried GET, the lenient page reader and the single reads.
#include "parvix/connectors/graph/client.hpp"

#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"
#include "segments.hpp"
#include "support.hpp"

namespace parvix::connectors::graph {

using core::http::HttpError;
using core::http::HttpErrorKind;
using core::http::Method;
using core::http::Request;
using core::http::Response;

namespace {

// Attachment content can be large: a longer time-out and a larger body cap than API calls.
constexpr std::chrono::seconds kAttachmentTimeout{300};
constexpr std::uint64_t kAttachmentMaxBytes = 256ull << 20;

GraphError http_failure(HttpErrorKind kind, std::string message) {
  return GraphError::from_http(HttpError(kind, std::move(message)));
}

}  // namespace

GraphError GraphError::from_http(HttpError error) {
  GraphError e;
  e.kind = GraphErrorKind::Http;
  e.http = std::move(error);
  return e;
}

GraphError GraphError::api(std::uint16_t status, std::string body) {
  GraphError e;
  e.kind = GraphErrorKind::Api;
  e.status = status;
  e.body = std::move(body);
  return e;
}

GraphError GraphError::rate_limited(std::uint64_t secs) {
  GraphError e;
  e.kind = GraphErrorKind::RateLimited;
  e.retry_after_secs = secs;
  return e;
}

std::string GraphError::text() const {
  switch (kind) {
    case GraphErrorKind::Http:
      return "HTTP error: " + http.message;
    case GraphErrorKind::Api:
      return fmt::format("API error: {} - {}", status, body);
    case GraphErrorKind::RateLimited:
      return fmt::format("Rate limited (429): retry after {}s", retry_after_secs);
  }
  return http.message;
}

std::shared_ptr<core::http::HttpClient> shared_http_client() {
  static const std::shared_ptr<core::http::HttpClient> client = [] {
    auto c = core::http::HttpClient::create(
        core::http::ClientOptions::with_timeouts(std::chrono::seconds(30), std::chrono::seconds(60)));
    if (!c) c = core::http::HttpClient::create({});
    return c ? *c : nullptr;
  }();
  return client;
}

GraphClient::GraphClient(std::string access_token, GraphClientOptions options)
    : access_token_(std::move(access_token)),
      base_url_(std::move(options.base_url)),
      sleeper_(options.sleeper),
      http_(shared_http_client()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

core::Sleeper& GraphClient::sleeper() const { return sleeper_ ? *sleeper_ : core::real_sleeper(); }

std::string GraphClient::target_endpoint() const {
  return target_mailbox_ ? "users/" + core::url::percent_encode(*target_mailbox_) : "me";
}

GraphResult<std::string> GraphClient::url_start() const {
  if (!target_mailbox_) return base_url_ + "/me";
  return base_url_ + "/users/" + PARVIX_TRY(id_segment("target mailbox", *target_mailbox_));
}

GraphResult<Response> GraphClient::send(Request request) const {
  if (!endpoints::accepts_credentials(base_url_))
    return std::unexpected(http_failure(
        HttpErrorKind::InvalidUrl,
        fmt::format("refusing to send the access token to {}: not https or loopback", core::url::redact(base_url_))));
  if (!core::url::is_under(request.url, base_url_))
    return std::unexpected(http_failure(
        HttpErrorKind::InvalidUrl, fmt::format("refusing to send the access token to {}: not under the Graph base URL",
                                               core::url::redact(request.url))));
  if (!http_) return std::unexpected(http_failure(HttpErrorKind::Build, "failed to build HTTP client"));
  request.bearer(access_token_);
  auto response = http_->send(request);
  if (!response) return std::unexpected(GraphError::from_http(std::move(response.error())));
  return std::move(*response);
}

GraphResult<Response> GraphClient::send_expect_success(Request request) const {
  auto response = send(std::move(request));
  if (!response) return response;
  if (!response->success())
    return std::unexpected(GraphError::api(static_cast<std::uint16_t>(response->status), std::move(response->body)));
  return response;
}

// ---------------------------------------------------------------------------
// Listing

GraphResult<GraphMessagesPage> GraphClient::list_messages(std::string_view folder,
                                                          const std::optional<std::string>& link, bool use_delta,
                                                          const std::optional<std::string>& filter,
                                                          std::optional<std::int32_t> top) const {
  const std::int32_t page_size = top.value_or(kDefaultPageSize);
  std::string url;
  if (link) {
    url = *link;
    spdlog::debug("Using delta/next link: {}",
                  std::string_view(url).substr(
                      0, core::unicode::floor_char_boundary(url, std::min<std::size_t>(100, url.size()))));
  } else {
    const std::string start = PARVIX_TRY(url_start());
    const std::string folder_segment = PARVIX_TRY(id_segment("folder", folder));
    const std::string filter_part = filter ? "&$filter=" + core::url::percent_encode(*filter) : "";
    const std::string_view segment = use_delta ? "messages/delta" : "messages";
    const std::string_view ordering = use_delta ? "" : "&$orderby=receivedDateTime desc";
    url = fmt::format("{}/mailFolders/{}/{}?$select={}{}{}", start, folder_segment, segment, kMessageFieldList,
                      filter_part, ordering);
    spdlog::debug("Fresh URL (no $top yet): folder={}, use_delta={}, endpoint={}", folder, use_delta,
                  target_endpoint());
    url += fmt::format("{}$top={}", url.find('?') != std::string::npos ? "&" : "?", page_size);
    spdlog::debug("Added $top={}", page_size);
  }
  spdlog::debug("FINAL URL: {}", url);

  for (int attempt = 1;; ++attempt) {
    Response response = PARVIX_TRY(send(Request(Method::Get, url)));
    const int status = response.status;
    if (response.success()) return parse_messages_page(response.body);
    if (status == 429) {
      const std::uint64_t secs =
          support::parse_retry_after(response.header("Retry-After")).value_or(kDefaultRetryAfterSecs);
      if (attempt < kMaxAttempts) {
        const auto wait = support::capped_wait(secs, kMaxRetryWait);
        spdlog::warn("Rate limited (429), attempt {}/{}, waiting {}s before retry", attempt, kMaxAttempts,
                     std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        sleeper().sleep_for(wait);
        continue;
      }
      spdlog::error("Rate limited after {} attempts, giving up", attempt);
      return std::unexpected(GraphError::rate_limited(secs));
    }
    if (status >= 500 && status <= 599) {
      if (attempt < kMaxAttempts) {
        const std::chrono::seconds wait(1 << attempt);
        spdlog::warn("Server error {}, attempt {}/{}, retrying in {}s", status, attempt, kMaxAttempts, wait.count());
        sleeper().sleep_for(wait);
        continue;
      }
      spdlog::error("Server error {} after {} attempts, giving up", status, attempt);
    }
    return std::unexpected(GraphError::api(static_cast<std::uint16_t>(status), std::move(response.body)));
  }
}

GraphResult<std::string> GraphClient::get_with_retry(std::string_view url) const {
  for (int attempt = 1;; ++attempt) {
    Response response = PARVIX_TRY(send(Request(Method::Get, std::string(url))));
    const int status = response.status;
    if (response.success()) return std::move(response.body);
    const bool retryable = status == 429 || status >= 500;
    if (retryable && attempt < kMaxAttempts) {
      const std::uint64_t secs =
          support::parse_retry_after(response.header("Retry-After")).value_or(kDefaultRetryAfterSecs);
      sleeper().sleep_for(support::capped_wait(secs, kMaxRetryWait));
      continue;
    }
    if (status == 429) return std::unexpected(GraphError::rate_limited(kDefaultRetryAfterSecs));
    return std::unexpected(GraphError::api(static_cast<std::uint16_t>(status), std::move(response.body)));
  }
}

GraphMessagesPage parse_messages_page(std::string_view body) {
  GraphMessagesPage page;
  auto doc = core::json::parse(body);
  if (!doc) {
    spdlog::warn("Graph: failed to parse messages-page envelope; returning empty page error={}",
                 core::json::redacted_message(doc.error().message));
    return page;
  }
  const auto& root = doc->root;
  if (!root.is_object() || root.empty()) return page;
  if (auto it = root.find("@odata.nextLink"); it != root.end() && it->is_string())
    page.next_link = it->get<std::string>();
  if (auto it = root.find("@odata.deltaLink"); it != root.end() && it->is_string())
    page.delta_link = it->get<std::string>();
  auto value = root.find("value");
  if (value == root.end() || !value->is_array()) return page;
  for (const auto& element : *value) {
    auto message = core::json::read_value<GraphMessage>(element);
    if (message) {
      page.messages.push_back(std::move(*message));
      continue;
    }
    std::string id = "<unknown>";
    if (element.is_object())
      if (auto it = element.find("id"); it != element.end() && it->is_string()) id = it->get<std::string>();
    spdlog::warn("Graph: skipping malformed message in page (continuing sync) message_id={} error={}", id,
                 core::json::redacted_message(message.error().message));
    ++page.skipped;
  }
  return page;
}

// ---------------------------------------------------------------------------
// Single reads

namespace {

template <class T>
GraphResult<T> decode(const Response& response) {
  auto record = support::decode_body<T>(response.body);
  if (!record) return std::unexpected(GraphError::from_http(std::move(record.error())));
  return std::move(*record);
}

}  // namespace

GraphResult<GraphMessage> GraphClient::get_message(std::string_view message_id) const {
  const std::string url =
      fmt::format("{}/messages/{}", PARVIX_TRY(url_start()), PARVIX_TRY(id_segment("message id", message_id)));
  return decode<GraphMessage>(PARVIX_TRY(send_expect_success(Request(Method::Get, url))));
}

GraphResult<GraphMailFolder> GraphClient::get_mail_folder(std::string_view folder_id) const {
  const std::string url = fmt::format("{}/mailFolders/{}?$select=id,displayName,parentFolderId",
                                      PARVIX_TRY(url_start()), PARVIX_TRY(id_segment("folder id", folder_id)));
  return decode<GraphMailFolder>(PARVIX_TRY(send_expect_success(Request(Method::Get, url))));
}

GraphResult<std::vector<GraphAttachment>> GraphClient::list_attachments(std::string_view message_id) const {
  const std::string url = fmt::format("{}/messages/{}/attachments?$select=id,name,contentType,size,isInline",
                                      PARVIX_TRY(url_start()), PARVIX_TRY(id_segment("message id", message_id)));
  return PARVIX_TRY(decode<AttachmentsResponse>(PARVIX_TRY(send_expect_success(Request(Method::Get, url))))).value;
}

GraphResult<GraphAttachment> GraphClient::get_attachment(std::string_view message_id,
                                                         std::string_view attachment_id) const {
  Request request(Method::Get, fmt::format("{}/messages/{}/attachments/{}", PARVIX_TRY(url_start()),
                                           PARVIX_TRY(id_segment("message id", message_id)),
                                           PARVIX_TRY(id_segment("attachment id", attachment_id))));
  request.total_timeout = kAttachmentTimeout;
  request.max_body_bytes = kAttachmentMaxBytes;
  return decode<GraphAttachment>(PARVIX_TRY(send_expect_success(std::move(request))));
}

}  // namespace parvix::connectors::graph
