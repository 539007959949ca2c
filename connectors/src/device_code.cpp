// Device-code polling and token requests shared by both providers.
#include "device_code.hpp"

#include <fmt/format.h>

#include "parvix/connectors/endpoints.hpp"

namespace parvix::connectors::device_code {

std::shared_ptr<core::http::HttpClient> make_http_client() {
  auto c = core::http::HttpClient::create(
      core::http::ClientOptions::with_timeouts(std::chrono::seconds(30), std::chrono::seconds(60)));
  if (!c) {
    spdlog::critical("Failed to build HTTP client");
    std::abort();
  }
  return *c;
}

std::expected<core::http::Response, core::AuthError> post_form(const core::http::HttpClient& http,
                                                               const std::string& url,
                                                               const core::url::FormPairs& pairs) {
  if (!endpoints::accepts_credentials(url))
    return std::unexpected(core::auth_error::refresh_failed(
        fmt::format("refusing to send OAuth credentials to {}: not https or loopback", core::url::redact(url))));
  auto response = http.send(core::http::Request(core::http::Method::Post, url).form(pairs));
  if (!response) return std::unexpected(core::auth_error::refresh_failed(response.error().message));
  return std::move(*response);
}

AuthResult poll(const core::http::HttpClient& http, const PollSettings& settings, core::Sleeper& sleeper,
                const core::Clock& clock, const std::function<AuthResult(const core::http::Response&)>& read) {
  const auto deadline = clock.steady_now() + settings.lifetime;
  auto interval = settings.interval;
  for (;;) {
    sleeper.sleep_for(interval);
    if (clock.steady_now() >= deadline)
      return std::unexpected(
          core::auth_error::refresh_failed("Token poll failed: the device code expired before sign-in completed"));
    auto response = post_form(http, settings.token_url, settings.pairs);
    if (!response) return std::unexpected(response.error());
    if (response->success()) return read(*response);
    if (response->body.find("authorization_pending") != std::string::npos) continue;
    if (response->body.find("slow_down") != std::string::npos) {
      interval += kSlowDownStep;
      continue;
    }
    return std::unexpected(core::auth_error::refresh_failed("Token poll failed: " + response->body));
  }
}

}  // namespace parvix::connectors::device_code
