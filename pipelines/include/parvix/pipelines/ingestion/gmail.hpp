#pragma once
// Gmail messages into raw mail: header lookup, body choice, address parsing,
// attachment descriptors and calendar detection; and the Gmail ingestion
// adapter that reads a mailbox one page at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/connectors/gmail/client.hpp"
#include "parvix/connectors/gmail/types.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/pipelines/ingestion/email_adapter.hpp"
#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/pipeline_types.hpp"

namespace parvix::pipelines::ingestion::gmail {

using connectors::gmail::GmailMessage;
using connectors::gmail::MessagePart;

// Never fails on provider data; the error side is the adapter's skip path.
PipelineResult<EmailRaw> normalize_gmail_message(GmailMessage message, std::string_view folder, std::string_view source);

// The body: the first text/plain part as is, else the first text/html part as
// text, else the payload's own data, else the snippet. Blank text is kept.
std::optional<std::string> extract_body_text(const GmailMessage& message);
// HTML as plain text at width 100 (the raw HTML if it cannot be parsed), entities decoded, trimmed.
std::string html_part_to_text(std::string_view html);

// "Name <Addr>" or a bare address; the address lower-cased, the name unquoted.
Recipient parse_email_address(std::string_view value);
// Splits at commas outside double quotes and angle brackets.
std::vector<Recipient> parse_email_addresses(std::string_view value);
// Parts with a file name and an attachment id, the part before its children.
void collect_attachments(const MessagePart& part, std::vector<AttachmentRaw>& out);
// A text/calendar part (parameters ignored) anywhere in the tree.
bool part_contains_calendar(const MessagePart& part);

// Gmail label ids of a folder name ("inbox"/"INBOX", "sent"/"SENT"/"sentitems",
// "drafts", "trash", "spam"); none for any other name.
std::vector<std::string> labels_for_folder(std::string_view folder);

// Gives a fresh access token after the old one was refused; an error text when it cannot.
using TokenRefresher = std::function<std::expected<std::string, std::string>()>;

struct GmailAdapterOptions {
  connectors::gmail::GmailClientOptions client;
  // Called at most once per page when Gmail answers 401; none: a 401 is a failure.
  TokenRefresher refresh_token;
  // Waits for rate-limited message reads; tests pass a recording sleeper.
  core::Sleeper* sleeper = nullptr;
  const core::Clock* clock = nullptr;
  // Tries per message read when Gmail answers 429, and the longest wait between them.
  int max_rate_limit_attempts = 3;
  std::chrono::seconds max_rate_limit_wait{60};
};

class GmailEmailAdapter final : public EmailAdapter {
 public:
  GmailEmailAdapter(std::string access_token, std::string source, GmailAdapterOptions options = {});

  // A Gmail search expression sent as "q"; absent until set.
  void set_query(std::optional<std::string> query) { query_ = std::move(query); }
  const std::optional<std::string>& query() const { return query_; }
  const std::string& source() const { return source_; }

  PipelineResult<FetchResult> fetch_emails(std::string_view folder, std::optional<std::int32_t> max_results,
                                           const SyncState* cursor) override;

 private:
  template <class T, class Call>
  connectors::gmail::GmailResult<T> with_refresh(bool& refreshed, Call&& call);
  connectors::gmail::GmailResult<GmailMessage> fetch_message(const std::string& id, bool& refreshed);

  std::string access_token_;
  std::string source_;
  GmailAdapterOptions options_;
  std::unique_ptr<connectors::gmail::GmailClient> client_;
  std::optional<std::string> query_;
};

}  // namespace parvix::pipelines::ingestion::gmail
