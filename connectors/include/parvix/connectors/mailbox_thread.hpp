#pragma once
// Finding a mailbox message, and the thread it belongs to, by its RFC 5322
// Message-ID: one interface that the Gmail and Graph clients both implement.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parvix::connectors {

struct MailboxThreadHit {
  std::string thread_id;            // Gmail threadId or Graph conversationId
  std::string provider_message_id;  // the provider's own message id
};

struct MailboxThreadError {
  enum class Kind { RateLimited, Other };
  Kind kind = Kind::Other;
  std::string_view provider;  // "gmail" or "graph"
  std::uint64_t retry_after_secs = 0;
  std::string message;  // Other: the client error's display text

  // "{provider}: rate limited, retry after {n}s" or "{provider}: {message}".
  std::string text() const;
};

class MailboxThreadLookup {
 public:
  virtual ~MailboxThreadLookup() = default;
  virtual std::string_view provider() const = 0;
  // No hit when the mailbox has no such message, or has it without a thread key.
  virtual std::expected<std::optional<MailboxThreadHit>, MailboxThreadError> find_by_message_id(
      std::string_view message_id) const = 0;
};

// Whether a stored identifier is plausibly a Message-ID.
bool looks_like_message_id(std::string_view value);
// "<id>": trimmed, one bracket dropped at each end, then one pair added.
std::string message_id_with_brackets(std::string_view value);
// Trimmed, one bracket dropped at each end.
std::string bare_message_id(std::string_view value);

}  // namespace parvix::connectors
