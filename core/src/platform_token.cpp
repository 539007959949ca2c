#include "parvix/core/platform_token.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::core {

namespace auth_error {

AuthError keychain(std::string message) {
  return AuthError(AuthErrorKind::Keychain, "Keychain error: " + message, message);
}
AuthError token_not_found() { return AuthError(AuthErrorKind::TokenNotFound, "Token not found"); }
AuthError token_expired() { return AuthError(AuthErrorKind::TokenExpired, "Token expired"); }
AuthError refresh_failed(std::string message) {
  return AuthError(AuthErrorKind::RefreshFailed, "Refresh failed: " + message, message);
}
AuthError serialization(const CoreError& error) {
  return AuthError(AuthErrorKind::Serialization, "Serialization error: " + error.message, error.message);
}

}  // namespace auth_error

}  // namespace parvix::core

namespace parvix::core::platform_token {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kExpiryMarginSecs = 60;

bool is_blank(std::string_view s) { return unicode::trim(s).empty(); }

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// now < expires_at - 60, without overflow for any stored value.
bool before_expiry_margin(std::int64_t now, std::int64_t expires_at) {
  if (expires_at < std::numeric_limits<std::int64_t>::min() + kExpiryMarginSecs) return false;
  return now < expires_at - kExpiryMarginSecs;
}

bool token_usable(const ProjectedPlatformToken& t, std::int64_t now) {
  return !is_blank(t.access_token) && before_expiry_margin(now, t.expires_at);
}

std::int64_t unix_now(const Clock& clock) { return std::max<std::int64_t>(0, clock.unix_seconds()); }

}  // namespace

// ---------------------------------------------------------------------------
// The token file

void ProjectedPlatformToken::read_json(json::ObjectReader& r) {
  r.required("access_token", access_token)
      .required("expires_at", expires_at)
      .defaulted("projected_at", projected_at)
      .defaulted("source", source)
      .optional("api_base_url", api_base_url);
}

void ProjectedPlatformToken::write_json(json::ObjectWriter& w) const {
  w.field("access_token", access_token)
      .field("expires_at", expires_at)
      .field("projected_at", projected_at)
      .field("source", source)
      .field("api_base_url", api_base_url);
}

CoreResult<void> save_projected_platform_token_to(const fs::path& folder, const ProjectedPlatformToken& token) {
  // Written to a temp file with mode 0600 and renamed into place, so the token
  // is never readable by others and a reader never meets half a file.
  return files::write_file_atomic(folder / std::string(kFileName), json::to_pretty(token),
                                  fs::perms::owner_read | fs::perms::owner_write);
}

CoreResult<void> save_projected_platform_token(const ProjectedPlatformToken& token) {
  return save_projected_platform_token_to(config::get_app_data_dir(), token);
}

std::optional<ProjectedPlatformToken> load_projected_platform_token_from(const fs::path& folder) {
  const fs::path path = folder / std::string(kFileName);
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto text = files::read_file(path);
  if (!text || !unicode::is_valid_utf8(*text)) return std::nullopt;
  auto token = json::from_text<ProjectedPlatformToken>(*text);
  if (!token) return std::nullopt;
  return std::move(*token);
}

std::optional<ProjectedPlatformToken> load_projected_platform_token() {
  return load_projected_platform_token_from(config::get_app_data_dir());
}

void delete_projected_platform_token() {
  std::error_code ec;
  fs::remove(config::get_app_data_dir() / std::string(kFileName), ec);
}

// ---------------------------------------------------------------------------
// Switch and bearer

bool platform_auth_disabled_by_env() {
  auto v = env::read_normalized("PARVIX_DAEMON_PLATFORM_AUTH");
  return v && (*v == "0" || *v == "false" || *v == "off");
}

std::string resolve_cloud_bearer_with(const std::optional<ProjectedPlatformToken>& token, std::string_view fallback,
                                      bool handover_disabled, std::int64_t now) {
  if (!handover_disabled && token && token_usable(*token, now)) return token->access_token;
  return std::string(fallback);
}

std::string resolve_cloud_bearer(std::string_view fallback, const Clock& clock) {
  const bool disabled = platform_auth_disabled_by_env();
  std::optional<ProjectedPlatformToken> token;
  if (!disabled) token = load_projected_platform_token();
  return resolve_cloud_bearer_with(token, fallback, disabled, unix_now(clock));
}

// ---------------------------------------------------------------------------
// Cloud API origin

std::string platform_api_base_url(const PlatformApiOrigins& origins) {
  if (auto v = env::read("JORV_PLATFORM_URL")) {
    auto trimmed = unicode::trim(*v);
    if (!trimmed.empty()) return std::string(strip_trailing_slashes(trimmed));
  }
  if (auto cfg = config::load_json_config<json::Value>("cloud_sync_config.json"); cfg && cfg->is_object()) {
    if (auto it = cfg->find("env_mode"); it != cfg->end() && it->is_string()) {
      const std::string mode = unicode::ascii_lower(unicode::trim(it->get_ref<const std::string&>()));
      if (mode == "dev") return origins.development;
      if (mode == "local") {
        if (auto local = env::read("PARVIX_LOCAL_API_BASE_URL"); local && !is_blank(*local)) return *local;
        return origins.local;
      }
      return origins.production;
    }
  }
  return origins.production;
}

bool origin_accepts_bearer(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = unicode::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Anything that parsers may read differently (user information, escapes,
  // back slashes, blanks, control bytes) is refused outright.
  for (unsigned char c : authority)
    if (c <= 0x20 || c == 0x7f || c == '@' || c == '\\' || c == '%') return false;

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;

  if (scheme == "https") return true;
  if (scheme == "http") return url::is_loopback_host(host);
  return false;
}

// ---------------------------------------------------------------------------
// AI proxy credentials

namespace {

std::optional<ProxyCredentials> checked(std::string base_url, std::string bearer, std::string_view which) {
  if (!origin_accepts_bearer(base_url)) {
    // The URL is not logged: it may carry user information.
    spdlog::warn("JorvProxyCredentials: refusing to send the {} to a base URL that is neither https nor loopback",
                 which);
    return std::nullopt;
  }
  return ProxyCredentials{std::move(base_url), std::move(bearer)};
}

}  // namespace

std::optional<ProxyCredentials> jorv_proxy_credentials(const PlatformApiOrigins& origins, const Clock& clock) {
  const std::int64_t now = unix_now(clock);
  if (!platform_auth_disabled_by_env()) {
    if (auto token = load_projected_platform_token(); token && token_usable(*token, now)) {
      std::string base = token->api_base_url && !is_blank(*token->api_base_url) ? *token->api_base_url
                                                                                 : platform_api_base_url(origins);
      return checked(std::string(strip_trailing_slashes(base)), token->access_token, "platform token");
    }
  }
  if (auto legacy = config::load_json_config<config::StoredTokens>("oauth_tokens.json");
      legacy && !is_blank(legacy->access_token)) {
    return checked(std::string(strip_trailing_slashes(platform_api_base_url(origins))), legacy->access_token,
                   "legacy access token");
  }
  return std::nullopt;
}

}  // namespace parvix::core::platform_token
