#pragma once
// The Microsoft and Gmail mail token sets: their records, their stored form
// under the secret keys "oauth_tokens" and "gmail_tokens", and the in-memory
// copies that the desktop program keeps as managed state.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/app_data.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core::mail_tokens {

// The Microsoft set is the shared `StoredTokens` record.
using StoredTokens = config::StoredTokens;

// The Gmail set: it always carries a refresh token and an expiry.
struct GmailStoredTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  std::optional<std::string> email;

  static constexpr std::string_view json_name = "GmailStoredTokens";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const GmailStoredTokens&) const = default;
};

// The stored texts: compact, every key written, absent values as null.
std::string stored_text(const StoredTokens& tokens);
std::string stored_text(const GmailStoredTokens& tokens);
// None when the text is not one such object (a repeated key, a wrong type or
// trailing characters included).
std::optional<StoredTokens> parse_stored_tokens(std::string_view text);
std::optional<GmailStoredTokens> parse_gmail_stored_tokens(std::string_view text);

// The stored Microsoft set; none when absent, unreadable or the store fails.
std::optional<StoredTokens> load_tokens();
// Stores the set with a staged write; the store's error text passes through.
std::expected<void, std::string> save_tokens(const StoredTokens& tokens);
std::optional<GmailStoredTokens> load_gmail_tokens();
std::expected<void, std::string> save_gmail_tokens(const GmailStoredTokens& tokens);
// Deletes the stored Gmail set and the legacy "gmail_tokens.json"; never fails.
void delete_gmail_tokens();

// A lock around the current set. Take the set out or put one in; never hold
// it across a network call, a secret write or a database call.
template <class Tokens>
class TokenState {
 public:
  TokenState() = default;
  explicit TokenState(std::optional<Tokens> initial) : tokens_(std::move(initial)) {}

  std::optional<Tokens> get() const {
    std::lock_guard lock(mutex_);
    return tokens_;
  }
  void set(std::optional<Tokens> tokens) {
    std::lock_guard lock(mutex_);
    tokens_ = std::move(tokens);
  }
  void clear() { set(std::nullopt); }

 private:
  mutable std::mutex mutex_;
  std::optional<Tokens> tokens_;
};

// Managed states of the desktop program, filled at start-up from the stored sets.
struct OAuthState : TokenState<StoredTokens> {
  using TokenState::TokenState;
  static OAuthState from_store() { return OAuthState(load_tokens()); }
};
struct GmailOAuthState : TokenState<GmailStoredTokens> {
  using TokenState::TokenState;
  static GmailOAuthState from_store() { return GmailOAuthState(load_gmail_tokens()); }
};

}  // namespace parvix::core::mail_tokens
