#pragma once
// The platform token that the desktop program hands to the daemon through
// platform_token.json (owner read/write only), the choice of the bearer token
// for cloud calls, the base URL of the maker's cloud API and the credentials of
// the maker's AI proxy. Everything is read afresh at each call; nothing here
// logs a token.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/app_data.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/error.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core {

// Errors of the OAuth token functions used by sign-in and token refresh.
enum class AuthErrorKind { Keychain, TokenNotFound, TokenExpired, RefreshFailed, Serialization };
using AuthError = LayerError<AuthErrorKind>;

namespace auth_error {
AuthError keychain(std::string message);          // "Keychain error: <message>"
AuthError token_not_found();                      // "Token not found"
AuthError token_expired();                        // "Token expired"
AuthError refresh_failed(std::string message);    // "Refresh failed: <message>"
AuthError serialization(const CoreError& error);  // "Serialization error: <JSON error>"
}  // namespace auth_error

}  // namespace parvix::core

namespace parvix::core::platform_token {

inline constexpr std::string_view kFileName = "platform_token.json";

// Origins of the maker's cloud API. Each is a setting: callers may pass their
// own through PlatformApiOrigins, and JORV_PLATFORM_URL overrides them all.
inline constexpr std::string_view kProductionApiBaseUrl = config::kDefaultCloudBaseUrl;
inline constexpr std::string_view kDevelopmentApiBaseUrl = "https://dev.cloud.parvix.app";
inline constexpr std::string_view kLocalApiBaseUrl = "http://127.0.0.1:8080";

struct PlatformApiOrigins {
  std::string production{kProductionApiBaseUrl};
  std::string development{kDevelopmentApiBaseUrl};
  // Used in "local" mode when PARVIX_LOCAL_API_BASE_URL is unset or blank.
  std::string local{kLocalApiBaseUrl};
};

// The content of platform_token.json.
struct ProjectedPlatformToken {
  std::string access_token;
  std::int64_t expires_at = 0;
  std::int64_t projected_at = 0;
  std::string source;  // "enrollment", "refresh" or "reconcile"
  std::optional<std::string> api_base_url;

  static constexpr std::string_view json_name = "ProjectedPlatformToken";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ProjectedPlatformToken&) const = default;
};

// Writes platform_token.json into the application data folder (created 0700
// when missing). The file is replaced in one step and is mode 0600 from the
// moment it exists, also over an older file with wider permissions.
CoreResult<void> save_projected_platform_token(const ProjectedPlatformToken& token);
CoreResult<void> save_projected_platform_token_to(const std::filesystem::path& folder,
                                                  const ProjectedPlatformToken& token);

// None when the file is missing or does not read.
std::optional<ProjectedPlatformToken> load_projected_platform_token();
std::optional<ProjectedPlatformToken> load_projected_platform_token_from(const std::filesystem::path& folder);

// Removes the file; every error (a missing file included) is ignored.
void delete_projected_platform_token();

// PARVIX_DAEMON_PLATFORM_AUTH set to "0", "false" or "off" (trimmed, A-Z
// lower-cased) switches the hand-over off; any other value leaves it on.
bool platform_auth_disabled_by_env();

// The handed-over token while it has more than 60 seconds of life left and the
// hand-over is on; else the fallback.
std::string resolve_cloud_bearer(std::string_view fallback, const Clock& clock = system_clock());
std::string resolve_cloud_bearer_with(const std::optional<ProjectedPlatformToken>& token,
                                      std::string_view fallback, bool handover_disabled, std::int64_t now);

// The cloud API base URL: JORV_PLATFORM_URL (trimmed, trailing "/" removed),
// else by the `env_mode` of cloud_sync_config.json ("dev", "local", anything
// else), else production.
std::string platform_api_base_url(const PlatformApiOrigins& origins = {});

// True when a bearer credential may be sent to this base URL: an https URL, or
// an http URL whose host is loopback (localhost, 127.0.0.0/8, ::1). URLs with
// user information or that do not parse cleanly are refused.
bool origin_accepts_bearer(std::string_view base_url);

struct ProxyCredentials {
  std::string base_url;
  std::string bearer_token;
};

// Base URL and bearer for the maker's AI proxy: the handed-over token with its
// own base URL (else the cloud API base URL), else the legacy mail token with
// the cloud API base URL, else none. A base URL that may not receive a bearer
// (see origin_accepts_bearer) gives none, with a warning.
std::optional<ProxyCredentials> jorv_proxy_credentials(const PlatformApiOrigins& origins = {},
                                                       const Clock& clock = system_clock());

}  // namespace parvix::core::platform_token
