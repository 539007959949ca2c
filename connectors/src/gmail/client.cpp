// Gmail client: construction, requests and answers, listing and reads, trash,
// archive, forward and the Message-ID lookup.
#include "parvix/connectors/gmail/client.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "parvix/core/base64.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"
#include "support.hpp"

namespace parvix::connectors::gmail {

using core::http::HttpError;
using core::http::HttpErrorKind;
using core::http::Method;
using core::http::Request;
using core::http::Response;

namespace {

constexpr std::chrono::seconds kAttachmentTimeout{300};
constexpr std::uint64_t kAttachmentMaxBytes = 256ull << 20;

// The percent-encoded segment, or the HTTP kind of GmailError for an id that cannot be one.
GmailResult<std::string> id_segment(std::string_view what, std::string_view raw) {
  auto s = core::url::path_segment(raw);
  if (!s)
    return std::unexpected(GmailError::from_http(
        HttpError(HttpErrorKind::InvalidUrl, fmt::format("invalid {}: {}", what, s.error().message))));
  return std::move(*s);
}

std::string forwarded_html(const GmailMessage& message) {
  if (!message.payload) return {};
  const MessagePart& root = *message.payload;
  auto text_of = [](const MessagePart* part) -> std::optional<std::string> {
    if (!part || !part->body) return std::nullopt;
    return part->body->decoded_data();
  };
  if (const auto* html = root.find_part_by_mime("text/html")) return text_of(html).value_or("");
  const MessagePart* plain = root.find_part_by_mime("text/plain");
  auto text = plain ? text_of(plain) : text_of(&root);
  if (!text) return {};
  // Plain text goes into an HTML part: escape it and keep its line breaks.
  std::string out;
  for (char c : support::html_escape(*text)) {
    if (c == '\r') continue;
    if (c == '\n')
      out += "<br>\r\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

GmailError GmailError::from_http(HttpError error) {
  GmailError e;
  e.kind = GmailErrorKind::Http;
  e.http = std::move(error);
  return e;
}

GmailError GmailError::api(std::uint16_t status, std::string body) {
  GmailError e;
  e.kind = GmailErrorKind::Api;
  e.status = status;
  e.body = std::move(body);
  return e;
}

GmailError GmailError::rate_limited(std::uint64_t secs) {
  GmailError e;
  e.kind = GmailErrorKind::RateLimited;
  e.retry_after_secs = secs;
  return e;
}

GmailError GmailError::decode(std::string message) {
  GmailError e;
  e.kind = GmailErrorKind::Decode;
  e.message = std::move(message);
  return e;
}

std::string GmailError::text() const {
  switch (kind) {
    case GmailErrorKind::Http:
      return "HTTP error: " + http.message;
    case GmailErrorKind::Api:
      return fmt::format("API error: {} - {}", status, body);
    case GmailErrorKind::RateLimited:
      return fmt::format("Rate limited (429): retry after {}s", retry_after_secs);
    case GmailErrorKind::Decode:
      return "Decode error: " + message;
  }
  return message;
}

std::uint64_t retry_after_secs(const Response& response) {
  return support::parse_retry_after(response.header("retry-after")).value_or(kDefaultRetryAfterSecs);
}

std::shared_ptr<core::http::HttpClient> shared_http_client() {
  static const std::shared_ptr<core::http::HttpClient> client = [] {
    auto c = core::http::HttpClient::create(
        core::http::ClientOptions::with_timeouts(std::chrono::seconds(15), std::chrono::seconds(30)));
    if (!c) {
      spdlog::critical("Failed to build Gmail HTTP client");
      std::abort();
    }
    return *c;
  }();
  return client;
}

GmailClient::GmailClient(std::string access_token, GmailClientOptions options)
    : access_token_(std::move(access_token)), base_url_(std::move(options.base_url)), http_(shared_http_client()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

GmailResult<Response> GmailClient::send(Request request) const {
  if (!endpoints::accepts_credentials(base_url_))
    return std::unexpected(GmailError::from_http(HttpError(
        HttpErrorKind::InvalidUrl,
        fmt::format("refusing to send the access token to {}: not https or loopback", core::url::redact(base_url_)))));
  request.bearer(access_token_);
  auto response = http_->send(request);
  if (!response) return std::unexpected(GmailError::from_http(std::move(response.error())));
  return std::move(*response);
}

GmailResult<void> GmailClient::handle_action_response(const Response& response) const {
  if (response.status == 429) return std::unexpected(GmailError::rate_limited(retry_after_secs(response)));
  if (!response.success())
    return std::unexpected(GmailError::api(static_cast<std::uint16_t>(response.status), response.body));
  return {};
}

GmailResult<MessagesListResponse> GmailClient::list_messages(const std::optional<std::string>& q,
                                                             const std::optional<std::vector<std::string>>& label_ids,
                                                             std::optional<std::int32_t> max_results,
                                                             const std::optional<std::string>& page_token) const {
  core::url::FormPairs query;
  if (label_ids)
    for (const auto& label : *label_ids) query.emplace_back("labelIds", label);
  if (page_token) query.emplace_back("pageToken", *page_token);
  if (max_results) query.emplace_back("maxResults", std::to_string(*max_results));
  if (q) query.emplace_back("q", *q);
  std::string url = base_url_ + "/users/me/messages";
  if (!query.empty()) url += "?" + core::url::form_urlencode(query);
  return handle_response<MessagesListResponse>(PARVIX_TRY(send(Request(Method::Get, url))));
}

GmailResult<GmailMessage> GmailClient::get_message(std::string_view message_id,
                                                   const std::optional<std::string>& format) const {
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  return handle_response<GmailMessage>(PARVIX_TRY(
      send(Request(Method::Get, fmt::format("{}/users/me/messages/{}?{}", base_url_, id,
                                            core::url::form_urlencode({{"format", format.value_or("full")}}))))));
}

GmailResult<GmailThread> GmailClient::get_thread(std::string_view thread_id) const {
  const std::string id = PARVIX_TRY(id_segment("thread id", thread_id));
  return handle_response<GmailThread>(
      PARVIX_TRY(send(Request(Method::Get, fmt::format("{}/users/me/threads/{}?format=full", base_url_, id)))));
}

GmailResult<std::string> GmailClient::get_attachment(std::string_view message_id,
                                                     std::string_view attachment_id) const {
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  const std::string aid = PARVIX_TRY(id_segment("attachment id", attachment_id));
  Request request(Method::Get, fmt::format("{}/users/me/messages/{}/attachments/{}", base_url_, id, aid));
  request.total_timeout = kAttachmentTimeout;
  request.max_body_bytes = kAttachmentMaxBytes;
  const auto attachment = PARVIX_TRY(handle_response<AttachmentResponse>(PARVIX_TRY(send(std::move(request)))));
  auto bytes = attachment.decoded_bytes();
  if (!bytes) return std::unexpected(GmailError::decode("Missing or invalid attachment data"));
  return std::move(*bytes);
}

GmailResult<void> GmailClient::delete_message(std::string_view message_id, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would trash Gmail message: {}", message_id);
    return {};
  }
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  return handle_action_response(
      PARVIX_TRY(send(Request(Method::Post, fmt::format("{}/users/me/messages/{}/trash", base_url_, id)))));
}

GmailResult<void> GmailClient::archive_message(std::string_view message_id, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would archive Gmail message: {}", message_id);
    return {};
  }
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  return handle_action_response(
      PARVIX_TRY(send(Request(Method::Post, fmt::format("{}/users/me/messages/{}/modify", base_url_, id))
                          .json(R"({"removeLabelIds":["INBOX"]})"))));
}

GmailResult<void> GmailClient::forward_message(std::string_view message_id,
                                               const std::vector<graph::Recipient>& recipients,
                                               const std::optional<std::string>& comment, bool dry_run) const {
  if (dry_run) {
    std::vector<std::string> shown;
    for (const auto& r : recipients)
      shown.push_back(fmt::format("Recipient {{ name: {}, address: {} }}", r.email_address.name.value_or("None"),
                                  r.email_address.address.value_or("None")));
    spdlog::info("[DRY RUN] Would forward Gmail message {} to [{}]", message_id, fmt::join(shown, ", "));
    return {};
  }
  const GmailMessage original = PARVIX_TRY(get_message(message_id));

  const std::string* subject_header = original.get_header("Subject");
  const std::string subject = subject_header ? *subject_header : std::string();
  const std::string fwd_subject = core::unicode::to_lower(subject).starts_with("fwd:") ? subject : "Fwd: " + subject;

  std::vector<std::string> addresses;
  for (const auto& r : recipients)
    if (r.email_address.address) addresses.push_back(*r.email_address.address);
  if (addresses.empty()) return std::unexpected(GmailError::api(400, "No recipients specified for forwarding"));
  const std::string to = fmt::format("{}", fmt::join(addresses, ", "));
  if (support::has_line_break(to) || support::has_line_break(fwd_subject))
    return std::unexpected(GmailError::api(400, "Header value contains a line break"));

  const std::string body =
      comment.value_or("") + "\r\n\r\n---------- Forwarded message ---------\r\n" + forwarded_html(original);
  const std::string raw =
      fmt::format("To: {}\r\nSubject: {}\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n{}", to, fwd_subject, body);
  core::json::Ordered payload = {{"raw", core::base64::encode(raw, core::base64::Alphabet::Url, false)}};
  return handle_action_response(PARVIX_TRY(
      send(Request(Method::Post, base_url_ + "/users/me/messages/send").json(core::json::dump_compact(payload)))));
}

std::string GmailClient::rfc822msgid_query(std::string_view message_id) {
  return "rfc822msgid:" + bare_message_id(message_id);
}

std::expected<std::optional<MailboxThreadHit>, MailboxThreadError> GmailClient::find_by_message_id(
    std::string_view message_id) const {
  auto page = list_messages(rfc822msgid_query(message_id), std::nullopt, 1, std::nullopt);
  if (!page) {
    MailboxThreadError e;
    e.provider = provider();
    if (page.error().kind == GmailErrorKind::RateLimited) {
      e.kind = MailboxThreadError::Kind::RateLimited;
      e.retry_after_secs = page.error().retry_after_secs;
    } else {
      e.message = page.error().text();
    }
    return std::unexpected(std::move(e));
  }
  if (page->messages.empty() || !page->messages.front().thread_id) return std::nullopt;
  return MailboxThreadHit{*page->messages.front().thread_id, page->messages.front().id};
}

}  // namespace parvix::connectors::gmail
