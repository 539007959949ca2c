// Google device-code sign-in and token refresh.
#include "parvix/connectors/gmail/oauth.hpp"

#include "../device_code.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::connectors::gmail::oauth {

namespace {
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
}

DeviceCodeFlow::DeviceCodeFlow(std::string id, std::optional<std::string> secret, DeviceCodeFlowOptions options)
    : client_id(std::move(id)),
      client_secret(std::move(secret)),
      base_url_(std::move(options.base_url)),
      sleeper_(options.sleeper ? options.sleeper : &core::real_sleeper()),
      clock_(options.clock ? options.clock : &core::system_clock()),
      http_(device_code::make_http_client()) {}

std::expected<DeviceCodeResponse, core::AuthError> DeviceCodeFlow::start() const {
  core::url::FormPairs pairs{{"client_id", client_id}, {"scope", scope}};
  if (client_secret) pairs.emplace_back("client_secret", *client_secret);
  auto response = device_code::post_form(*http_, core::url::join(base_url_, "/device/code"), pairs);
  if (!response) return std::unexpected(response.error());
  if (!response->success())
    return std::unexpected(core::auth_error::refresh_failed("Device code request failed: " + response->body));
  auto answer = core::json::from_text<DeviceCodeResponse>(response->body);
  if (!answer)
    return std::unexpected(core::auth_error::refresh_failed(
        core::http::decode_error(core::json::redacted_message(answer.error().message)).message));
  return std::move(*answer);
}

std::expected<OAuthTokens, core::AuthError> DeviceCodeFlow::poll_for_token(
    std::string_view device_code, std::chrono::seconds interval, std::optional<std::chrono::seconds> expires_in) const {
  core::url::FormPairs pairs{
      {"client_id", client_id}, {"device_code", std::string(device_code)}, {"grant_type", std::string(kDeviceGrant)}};
  if (client_secret) pairs.emplace_back("client_secret", *client_secret);
  device_code::PollSettings settings{core::url::join(base_url_, "/token"), std::move(pairs), interval,
                                     expires_in.value_or(device_code::kDefaultCodeLifetime)};
  return device_code::poll(*http_, settings, *sleeper_, *clock_, [&](const core::http::Response& r) {
    return device_code::read_tokens<TokenResponse>(r, *clock_, "");
  });
}

std::expected<OAuthTokens, core::AuthError> DeviceCodeFlow::refresh_token(std::string_view refresh) const {
  core::url::FormPairs pairs{
      {"client_id", client_id}, {"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh)}};
  if (client_secret) pairs.emplace_back("client_secret", *client_secret);
  auto response = device_code::post_form(*http_, core::url::join(base_url_, "/token"), pairs);
  if (!response) return std::unexpected(response.error());
  if (!response->success())
    return std::unexpected(core::auth_error::refresh_failed("Token refresh failed: " + response->body));
  return device_code::read_tokens<TokenResponse>(*response, *clock_, std::string(refresh));
}

bool scopes_allow_mail_read(std::string_view granted) {
  for (auto piece : core::unicode::split_white_space(granted))
    if (piece == kGmailFullScope || piece == kGmailModifyScope || piece == kGmailReadonlyScope) return true;
  return false;
}

bool is_missing_mail_permission_error(std::string_view text) {
  return text.find("ACCESS_TOKEN_SCOPE_INSUFFICIENT") != std::string_view::npos ||
         text.find("insufficient authentication scopes") != std::string_view::npos ||
         text.find("insufficientPermissions") != std::string_view::npos;
}

}  // namespace parvix::connectors::gmail::oauth
