#pragma once
// The Gmail API v1 client for the signed-in user's mailbox: listing, reading
// messages, threads and attachments, trash, archive, forward, reply drafts and
// the Message-ID lookup. Built per use from an access token; never waits or
// retries: a rate limit is reported with the seconds to wait.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/connectors/endpoints.hpp"
#include "parvix/connectors/gmail/types.hpp"
#include "parvix/connectors/graph/types.hpp"
#include "parvix/connectors/mailbox_thread.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::connectors::gmail {

inline constexpr std::uint64_t kDefaultRetryAfterSecs = 60;

enum class GmailErrorKind { Http, Api, RateLimited, Decode };

struct GmailError {
  GmailErrorKind kind = GmailErrorKind::Http;
  core::http::HttpError http;          // Http
  std::uint16_t status = 0;            // Api
  std::string body;                    // Api
  std::uint64_t retry_after_secs = 0;  // RateLimited
  std::string message;                 // Decode

  static GmailError from_http(core::http::HttpError error);
  static GmailError api(std::uint16_t status, std::string body);
  static GmailError rate_limited(std::uint64_t secs);
  static GmailError decode(std::string message);
  // "HTTP error: …", "API error: {status} - {body}", "Rate limited (429): retry after {n}s", "Decode error: …".
  std::string text() const;
};

template <class T>
using GmailResult = std::expected<T, GmailError>;

struct GmailClientOptions {
  // The Gmail API v1 root, without trailing slash.
  std::string base_url = endpoints::gmail_base_url();
};

// Retry-After seconds of a 429: the header's whole number, else 60.
std::uint64_t retry_after_secs(const core::http::Response& response);

class GmailClient : public MailboxThreadLookup {
 public:
  explicit GmailClient(std::string access_token, GmailClientOptions options = {});

  GmailResult<MessagesListResponse> list_messages(const std::optional<std::string>& q,
                                                  const std::optional<std::vector<std::string>>& label_ids,
                                                  std::optional<std::int32_t> max_results,
                                                  const std::optional<std::string>& page_token) const;
  GmailResult<GmailMessage> get_message(std::string_view message_id,
                                        const std::optional<std::string>& format = std::nullopt) const;
  GmailResult<GmailThread> get_thread(std::string_view thread_id) const;
  GmailResult<std::string> get_attachment(std::string_view message_id, std::string_view attachment_id) const;
  GmailResult<void> delete_message(std::string_view message_id, bool dry_run) const;
  GmailResult<void> archive_message(std::string_view message_id, bool dry_run) const;
  GmailResult<void> forward_message(std::string_view message_id, const std::vector<graph::Recipient>& recipients,
                                    const std::optional<std::string>& comment, bool dry_run) const;
  // The reply-all flag is accepted for symmetry with Graph; the draft answers the sender.
  GmailResult<DraftResponse> create_reply_draft(std::string_view message_id, std::string_view reply_text,
                                                bool reply_all, bool dry_run) const;

  // "rfc822msgid:" and the bare Message-ID.
  static std::string rfc822msgid_query(std::string_view message_id);

  // 429: RateLimited; 2xx: the body decoded as T; else Api with the body.
  template <class T>
  static GmailResult<T> handle_response(const core::http::Response& response);

  std::string_view provider() const override { return "gmail"; }
  std::expected<std::optional<MailboxThreadHit>, MailboxThreadError> find_by_message_id(
      std::string_view message_id) const override;

  const std::string& base_url() const { return base_url_; }

 private:
  GmailResult<core::http::Response> send(core::http::Request request) const;
  // A 2xx answer to an action that Gmail carried out: the body is not needed.
  GmailResult<void> handle_action_response(const core::http::Response& response) const;

  std::string access_token_;
  std::string base_url_;
  std::shared_ptr<core::http::HttpClient> http_;
};

// The module's one HTTP client: a 30 s total time-out per API call.
std::shared_ptr<core::http::HttpClient> shared_http_client();

template <class T>
GmailResult<T> GmailClient::handle_response(const core::http::Response& response) {
  if (response.status == 429) return std::unexpected(GmailError::rate_limited(retry_after_secs(response)));
  if (!response.success())
    return std::unexpected(GmailError::api(static_cast<std::uint16_t>(response.status), response.body));
  auto record = core::json::from_text<T>(response.body);
  if (!record)
    return std::unexpected(
        GmailError::from_http(core::http::decode_error(core::json::redacted_message(record.error().message))));
  return std::move(*record);
}

}  // namespace parvix::connectors::gmail
