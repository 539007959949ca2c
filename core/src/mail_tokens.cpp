// The mail token sets in the secret store.
#include "parvix/core/mail_tokens.hpp"

#include <filesystem>
#include <system_error>

#include "parvix/core/secret_store.hpp"

namespace parvix::core::mail_tokens {

void GmailStoredTokens::read_json(json::ObjectReader& r) {
  r.required("access_token", access_token)
      .required("refresh_token", refresh_token)
      .required("expires_at", expires_at)
      .optional("email", email);
}

void GmailStoredTokens::write_json(json::ObjectWriter& w) const {
  w.field("access_token", access_token)
      .field("refresh_token", refresh_token)
      .field("expires_at", expires_at)
      .field("email", email);
}

std::string stored_text(const StoredTokens& tokens) { return json::to_compact(tokens); }
std::string stored_text(const GmailStoredTokens& tokens) { return json::to_compact(tokens); }

namespace {

template <class T>
std::optional<T> parse_as(std::string_view text) {
  auto r = json::from_text<T>(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

template <class T>
std::optional<T> load_as(std::string_view key) {
  auto stored = secrets::get_secret(key);
  if (!stored || !*stored) return std::nullopt;
  return parse_as<T>(**stored);
}

std::expected<void, std::string> save_as(std::string_view key, const std::string& text) {
  auto r = secrets::store_secret_staged(key, text);
  if (!r) return std::unexpected(r.error().message);
  return {};
}

}  // namespace

std::optional<StoredTokens> parse_stored_tokens(std::string_view text) { return parse_as<StoredTokens>(text); }

std::optional<GmailStoredTokens> parse_gmail_stored_tokens(std::string_view text) {
  return parse_as<GmailStoredTokens>(text);
}

std::optional<StoredTokens> load_tokens() { return load_as<StoredTokens>(secrets::keys::kOAuthTokens); }

std::expected<void, std::string> save_tokens(const StoredTokens& tokens) {
  return save_as(secrets::keys::kOAuthTokens, stored_text(tokens));
}

std::optional<GmailStoredTokens> load_gmail_tokens() {
  return load_as<GmailStoredTokens>(secrets::keys::kGmailTokens);
}

std::expected<void, std::string> save_gmail_tokens(const GmailStoredTokens& tokens) {
  return save_as(secrets::keys::kGmailTokens, stored_text(tokens));
}

void delete_gmail_tokens() {
  (void)secrets::delete_secret(secrets::keys::kGmailTokens);
  std::error_code ec;
  std::filesystem::remove(config::get_app_data_dir() / "gmail_tokens.json", ec);
}

}  // namespace parvix::core::mail_tokens
