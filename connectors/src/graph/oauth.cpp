// Microsoft device-code sign-in and token refresh.
#include "parvix/connectors/graph/oauth.hpp"

#include "../device_code.hpp"
#include "parvix/core/url.hpp"

namespace parvix::connectors::graph::oauth {

namespace {
constexpr std::string_view kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";
}

DeviceCodeFlow::DeviceCodeFlow(std::string id, DeviceCodeFlowOptions options)
    : client_id(std::move(id)),
      base_url_(std::move(options.base_url)),
      sleeper_(options.sleeper ? options.sleeper : &core::real_sleeper()),
      clock_(options.clock ? options.clock : &core::system_clock()),
      http_(device_code::make_http_client()) {}

std::string DeviceCodeFlow::authority() const { return core::url::join(base_url_, "/common"); }

std::expected<DeviceCodeResponse, core::AuthError> DeviceCodeFlow::start() const {
  auto response = device_code::post_form(*http_, authority() + "/oauth2/v2.0/devicecode",
                                         {{"client_id", client_id}, {"scope", scope}});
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
  device_code::PollSettings settings{
      authority() + "/oauth2/v2.0/token",
      {{"client_id", client_id}, {"grant_type", std::string(kDeviceGrant)}, {"device_code", std::string(device_code)}},
      interval,
      expires_in.value_or(device_code::kDefaultCodeLifetime)};
  return device_code::poll(*http_, settings, *sleeper_, *clock_, [&](const core::http::Response& r) {
    return device_code::read_tokens<TokenResponse>(r, *clock_, "");
  });
}

std::expected<OAuthTokens, core::AuthError> DeviceCodeFlow::refresh_token(std::string_view refresh) const {
  auto response = device_code::post_form(*http_, authority() + "/oauth2/v2.0/token",
                                         {{"client_id", client_id},
                                          {"grant_type", "refresh_token"},
                                          {"refresh_token", std::string(refresh)},
                                          {"scope", scope}});
  if (!response) return std::unexpected(response.error());
  if (!response->success())
    return std::unexpected(core::auth_error::refresh_failed("Token refresh failed: " + response->body));
  return device_code::read_tokens<TokenResponse>(*response, *clock_, std::string(refresh));
}

}  // namespace parvix::connectors::graph::oauth
