#pragma once
// The Microsoft identity platform's device authorisation grant (RFC 8628).
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/connectors/endpoints.hpp"
#include "parvix/connectors/graph/types.hpp"
#include "parvix/connectors/oauth_tokens.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"
#include "parvix/core/platform_token.hpp"

namespace parvix::connectors::graph::oauth {

inline constexpr std::string_view kDefaultScope =
    "offline_access Mail.Read Mail.ReadWrite Mail.Send Mail.Read.Shared Mail.ReadWrite.Shared Mail.Send.Shared "
    "User.Read OnlineMeetings.Read OnlineMeetingTranscript.Read.All Calendars.Read Calendars.ReadWrite";

struct DeviceCodeFlowOptions {
  // The login origin; the authority is this and "/common".
  std::string base_url = endpoints::microsoft_login_base_url();
  core::Sleeper* sleeper = nullptr;
  const core::Clock* clock = nullptr;
};

class DeviceCodeFlow {
 public:
  explicit DeviceCodeFlow(std::string client_id, DeviceCodeFlowOptions options = {});

  std::string client_id;
  std::string scope{kDefaultScope};

  std::expected<DeviceCodeResponse, core::AuthError> start() const;
  // As the Google flow: pending keeps polling, slow_down slows polling by five
  // seconds for good, and the code's lifetime ends it.
  std::expected<OAuthTokens, core::AuthError> poll_for_token(
      std::string_view device_code, std::chrono::seconds interval,
      std::optional<std::chrono::seconds> expires_in = std::nullopt) const;
  std::expected<OAuthTokens, core::AuthError> refresh_token(std::string_view refresh_token) const;

 private:
  std::string authority() const;
  std::string base_url_;
  core::Sleeper* sleeper_;
  const core::Clock* clock_;
  std::shared_ptr<core::http::HttpClient> http_;
};

}  // namespace parvix::connectors::graph::oauth
