#pragma once
// Google's OAuth 2.0 device authorisation grant (RFC 8628): start, poll,
// refresh; and two checks on granted scopes and permission errors.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/connectors/endpoints.hpp"
#include "parvix/connectors/gmail/types.hpp"
#include "parvix/connectors/oauth_tokens.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"
#include "parvix/core/platform_token.hpp"

namespace parvix::connectors::gmail::oauth {

inline constexpr std::string_view kGmailFullScope = "https://mail.google.com/";
inline constexpr std::string_view kGmailModifyScope = "https://www.googleapis.com/auth/gmail.modify";
inline constexpr std::string_view kGmailReadonlyScope = "https://www.googleapis.com/auth/gmail.readonly";

struct DeviceCodeFlowOptions {
  // Google's OAuth 2.0 origin; "/device/code" and "/token" are appended.
  std::string base_url = endpoints::google_oauth_base_url();
  core::Sleeper* sleeper = nullptr;    // the real sleeper when null
  const core::Clock* clock = nullptr;  // the system clock when null
};

class DeviceCodeFlow {
 public:
  DeviceCodeFlow(std::string client_id, std::optional<std::string> client_secret, DeviceCodeFlowOptions options = {});

  std::string client_id;
  std::string scope{kGmailReadonlyScope};  // callers may replace it before start()
  std::optional<std::string> client_secret;

  std::expected<DeviceCodeResponse, core::AuthError> start() const;
  // Waits one interval before each request. authorization_pending keeps
  // polling, slow_down keeps polling five seconds slower for good, and polling
  // stops once the code's lifetime (default 30 minutes) has passed.
  std::expected<OAuthTokens, core::AuthError> poll_for_token(
      std::string_view device_code, std::chrono::seconds interval,
      std::optional<std::chrono::seconds> expires_in = std::nullopt) const;
  // Keeps the given refresh token when the answer brings none.
  std::expected<OAuthTokens, core::AuthError> refresh_token(std::string_view refresh_token) const;

 private:
  std::string base_url_;
  core::Sleeper* sleeper_;
  const core::Clock* clock_;
  std::shared_ptr<core::http::HttpClient> http_;
};

// True when one of the granted scopes lets the app read Gmail.
bool scopes_allow_mail_read(std::string_view granted_scopes);
// True for Google's errors about a token that lacks a needed permission.
bool is_missing_mail_permission_error(std::string_view error_text);

}  // namespace parvix::connectors::gmail::oauth
