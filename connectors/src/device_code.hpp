#pragma once
// The shared mechanics of the Google and Microsoft device-code flows: form
// posts, answer reading, the poll loop with its slow-down and expiry, refresh.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "parvix/connectors/oauth_tokens.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/url.hpp"

#include <spdlog/spdlog.h>

namespace parvix::connectors::device_code {

using AuthResult = std::expected<OAuthTokens, core::AuthError>;

// How long polling goes on when the caller does not give the code's lifetime.
inline constexpr std::chrono::seconds kDefaultCodeLifetime{1800};
// RFC 8628: every slow_down adds five seconds to the interval for good.
inline constexpr std::chrono::seconds kSlowDownStep{5};

std::shared_ptr<core::http::HttpClient> make_http_client();

// One form POST without Authorization; refuses an endpoint that may not receive credentials.
std::expected<core::http::Response, core::AuthError> post_form(const core::http::HttpClient& http,
                                                               const std::string& url,
                                                               const core::url::FormPairs& pairs);

// Reads a token answer into OAuthTokens with expires_at from the clock.
template <class TokenResponse>
AuthResult read_tokens(const core::http::Response& response, const core::Clock& clock,
                       const std::string& fallback_refresh) {
  auto tokens = core::json::from_text<TokenResponse>(response.body);
  if (!tokens)
    return std::unexpected(core::auth_error::refresh_failed(
        core::http::decode_error(core::json::redacted_message(tokens.error().message)).message));
  OAuthTokens out;
  out.access_token = std::move(tokens->access_token);
  out.refresh_token = tokens->refresh_token ? std::move(*tokens->refresh_token) : fallback_refresh;
  out.id_token = std::move(tokens->id_token);
  out.expires_at = clock.unix_seconds() + tokens->expires_in;
  return out;
}

struct PollSettings {
  std::string token_url;
  core::url::FormPairs pairs;
  std::chrono::seconds interval;
  std::chrono::seconds lifetime;
};

// Polls until the answer is not pending. `read` turns a 2xx answer into tokens.
AuthResult poll(const core::http::HttpClient& http, const PollSettings& settings, core::Sleeper& sleeper,
                const core::Clock& clock, const std::function<AuthResult(const core::http::Response&)>& read);

}  // namespace parvix::connectors::device_code
