#pragma once
// The Microsoft Graph v1.0 mail client: folder and delta listings with their
// retry policy, single reads, attachments, mailbox actions, calendar events,
// reply drafts and the Message-ID lookup. Built per use from an access token;
// keeps no cursor, cache or token refresh of its own. Calls block the calling
// thread; waits between attempts go through the injected sleeper.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/connectors/endpoints.hpp"
#include "parvix/connectors/graph/types.hpp"
#include "parvix/connectors/mailbox_thread.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::connectors::graph {

inline constexpr std::string_view kMessageFieldList =
    "id,subject,bodyPreview,body,from,toRecipients,ccRecipients,receivedDateTime,sentDateTime,hasAttachments,"
    "isRead,parentFolderId,internetMessageId,inferenceClassification,conversationId";
inline constexpr std::int32_t kDefaultPageSize = 100;
inline constexpr int kMaxAttempts = 3;
inline constexpr std::uint64_t kDefaultRetryAfterSecs = 30;
// The longest wait a server's Retry-After can impose on one attempt; the value
// reported in a RateLimited error stays as received.
inline constexpr std::chrono::seconds kMaxRetryWait{300};
inline constexpr std::uint32_t kConversationPageSize = 50;
inline constexpr int kConversationMaxPages = 4;

enum class GraphErrorKind { Http, Api, RateLimited };

struct GraphError {
  GraphErrorKind kind = GraphErrorKind::Http;
  core::http::HttpError http;          // Http
  std::uint16_t status = 0;            // Api
  std::string body;                    // Api
  std::uint64_t retry_after_secs = 0;  // RateLimited

  static GraphError from_http(core::http::HttpError error);
  static GraphError api(std::uint16_t status, std::string body);
  static GraphError rate_limited(std::uint64_t secs);
  // "HTTP error: …", "API error: {status} - {body}", "Rate limited (429): retry after {n}s".
  std::string text() const;
};

template <class T>
using GraphResult = std::expected<T, GraphError>;

struct GraphClientOptions {
  // The Graph v1.0 service root, without trailing slash.
  std::string base_url = endpoints::graph_base_url();
  core::Sleeper* sleeper = nullptr;  // the real sleeper when null
};

// Reads one messages page leniently: bad envelopes give an empty page, bad
// entries are skipped and counted.
GraphMessagesPage parse_messages_page(std::string_view body);

// The reply text as HTML ("Thank you." when blank), above the draft's own HTML.
std::string compose_reply_body_html(std::string_view text, const std::optional<std::string>& existing);

class GraphClient : public MailboxThreadLookup {
 public:
  explicit GraphClient(std::string access_token, GraphClientOptions options = {});

  // Work on another mailbox (shared mailbox, or a user by address).
  void set_target_mailbox(std::optional<std::string> mailbox) { target_mailbox_ = std::move(mailbox); }
  const std::optional<std::string>& target_mailbox() const { return target_mailbox_; }
  // "me", or "users/" and the percent-encoded mailbox.
  std::string target_endpoint() const;
  const std::string& base_url() const { return base_url_; }

  // --- reading
  GraphResult<GraphMessagesPage> list_messages(std::string_view folder, const std::optional<std::string>& link,
                                               bool use_delta, const std::optional<std::string>& filter,
                                               std::optional<std::int32_t> top) const;
  GraphResult<std::string> get_with_retry(std::string_view url) const;
  GraphResult<GraphMessage> get_message(std::string_view message_id) const;
  GraphResult<GraphMailFolder> get_mail_folder(std::string_view folder_id) const;
  GraphResult<std::vector<GraphAttachment>> list_attachments(std::string_view message_id) const;
  GraphResult<GraphAttachment> get_attachment(std::string_view message_id, std::string_view attachment_id) const;

  // --- mailbox actions and calendar events
  GraphResult<void> move_message(std::string_view message_id, std::string_view destination_id, bool dry_run) const;
  GraphResult<void> archive_message(std::string_view message_id, bool dry_run) const;
  GraphResult<void> delete_message(std::string_view message_id, bool dry_run) const;
  GraphResult<void> forward_message(std::string_view message_id, const std::vector<Recipient>& recipients,
                                    const std::optional<std::string>& comment, bool dry_run) const;
  GraphResult<std::vector<std::string>> set_message_categories(std::string_view message_id,
                                                               const std::vector<std::string>& categories,
                                                               bool dry_run) const;
  GraphResult<core::json::Value> create_calendar_event(const core::json::Value& event, bool dry_run) const;
  GraphResult<core::json::Value> update_calendar_event(std::string_view event_id, const core::json::Value& event,
                                                       bool dry_run) const;
  GraphResult<void> delete_calendar_event(std::string_view event_id, bool dry_run) const;

  // --- reply drafts
  GraphResult<GraphMessage> create_reply_draft(std::string_view message_id, std::string_view reply_text, bool reply_all,
                                               bool dry_run) const;

  // --- Message-ID lookup and conversations
  std::string find_by_message_id_url(std::string_view message_id) const;
  std::string conversation_messages_url(std::string_view conversation_id, std::uint32_t top) const;
  GraphResult<std::vector<GraphMessage>> list_conversation_messages(std::string_view conversation_id) const;
  std::string_view provider() const override { return "graph"; }
  std::expected<std::optional<MailboxThreadHit>, MailboxThreadError> find_by_message_id(
      std::string_view message_id) const override;

 private:
  // The URL start: base, "/", the target segment; fails on a mailbox that cannot be a path segment.
  GraphResult<std::string> url_start() const;
  // Sends one request with the bearer header, only to URLs under the base URL.
  GraphResult<core::http::Response> send(core::http::Request request) const;
  // Sends and maps a non-2xx answer to Api.
  GraphResult<core::http::Response> send_expect_success(core::http::Request request) const;
  core::Sleeper& sleeper() const;

  std::string access_token_;
  std::optional<std::string> target_mailbox_;
  std::string base_url_;
  core::Sleeper* sleeper_;
  std::shared_ptr<core::http::HttpClient> http_;
};

// The module's one HTTP client: 60 s total and 30 s connect time-outs.
std::shared_ptr<core::http::HttpClient> shared_http_client();

}  // namespace parvix::connectors::graph
