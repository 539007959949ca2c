// The OAuth form post with redirects.
#include "parvix/connectors/oauth_utils.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/connectors/endpoints.hpp"

namespace parvix::connectors::oauth_utils {

namespace {

bool carries_credentials(const core::url::FormPairs& pairs) {
  static constexpr std::string_view kSecretNames[] = {"client_secret", "code",      "refresh_token",    "code_verifier",
                                                      "password",      "assertion", "client_assertion", "device_code"};
  for (const auto& [name, value] : pairs)
    for (auto secret : kSecretNames)
      if (name == secret) return true;
  return false;
}

std::string origin_of(std::string_view url) {
  auto p = core::url::parse(url);
  if (!p) return core::url::redact(url);
  return fmt::format("{}://{}:{}", p->scheme, p->host, p->port);
}

}  // namespace

std::expected<core::http::Response, std::string> post_form_follow_redirects(std::string_view url,
                                                                            const core::url::FormPairs& pairs) {
  auto client = core::http::HttpClient::create(
      core::http::ClientOptions::with_timeouts(std::chrono::seconds(30), std::chrono::seconds(60)));
  if (!client) return std::unexpected("Failed to build HTTP client: " + client.error().message);
  const bool sensitive = carries_credentials(pairs);
  std::string current(url);
  for (int hop = 1;; ++hop) {
    if (sensitive && core::url::parse(current) && !endpoints::accepts_credentials(current))
      return std::unexpected(fmt::format("Token request failed: refusing to send credentials over plain http to {}",
                                         core::url::redact(current)));
    auto response = (*client)->send(core::http::Request(core::http::Method::Post, current).form(pairs));
    if (!response) return std::unexpected("Token request failed: " + response.error().message);
    if (response->status < 300 || response->status > 399) return std::move(*response);
    auto location = response->header("Location");
    if (!location) return std::move(*response);
    for (unsigned char c : *location)
      if (c != '\t' && (c < 32 || c > 126)) return std::unexpected("Invalid Location header in redirect");
    spdlog::debug("Following OAuth redirect: {} → {}", core::url::redact(current), core::url::redact(*location));

    std::string next;
    if (location->starts_with("http")) {
      next = std::string(*location);
    } else {
      if (auto base = core::url::parse(current); !base)
        return std::unexpected("Failed to parse URL: " + base.error().message);
      auto resolved = core::url::resolve(current, *location);
      if (!resolved) return std::unexpected("Failed to resolve redirect URL: " + resolved.error().message);
      next = std::move(*resolved);
    }
    if (sensitive && core::url::parse(next) && !core::url::same_origin(current, next))
      return std::unexpected(
          fmt::format("Refusing to follow OAuth redirect from {} to {}: the request carries credentials",
                      origin_of(current), origin_of(next)));
    current = std::move(next);
    if (hop >= kMaxHops) return std::unexpected(fmt::format("Too many redirects (>{}) for {}", kMaxHops, url));
  }
}

}  // namespace parvix::connectors::oauth_utils
