#pragma once
// JSON forms tied to the desktop program's settings and sign-in: the mail
// OAuth client configuration file and the AI settings reply to the window.
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/ai_config.hpp"
#include "parvix/core/app_data.hpp"
#include "parvix/core/json.hpp"

namespace parvix::desktop {

namespace json = core::json;

// email_oauth_config.json: eight optional client ids and secrets; other keys
// are ignored.
struct EmailOAuthConfig {
  std::optional<std::string> google_client_id;
  std::optional<std::string> google_client_secret;
  std::optional<std::string> office365_client_id;
  std::optional<std::string> office365_client_secret;
  std::optional<std::string> google_connect_client_id;
  std::optional<std::string> google_connect_client_secret;
  std::optional<std::string> office365_connect_client_id;
  std::optional<std::string> office365_connect_client_secret;

  static constexpr std::string_view json_name = "EmailOAuthConfig";
  void read_json(json::ObjectReader& r) {
    r.optional("google_client_id", google_client_id)
        .optional("google_client_secret", google_client_secret)
        .optional("office365_client_id", office365_client_id)
        .optional("office365_client_secret", office365_client_secret)
        .optional("google_connect_client_id", google_connect_client_id)
        .optional("google_connect_client_secret", google_connect_client_secret)
        .optional("office365_connect_client_id", office365_connect_client_id)
        .optional("office365_connect_client_secret", office365_connect_client_secret);
  }
};

// The file's record; none when it is missing or unreadable.
inline std::optional<EmailOAuthConfig> load_email_oauth_config() {
  return core::config::load_json_config<EmailOAuthConfig>("email_oauth_config.json");
}

// The reply of the AI settings commands; "keychain_error" only when there was one.
struct AiConfigWithSecretStatus {
  core::AiProviderConfig config;
  bool has_api_key = false;
  std::optional<std::string> keychain_error;

  static constexpr std::string_view json_name = "AiConfigWithSecretStatus";
  void write_json(json::ObjectWriter& w) const {
    w.field("config", config).field("has_api_key", has_api_key).field_if("keychain_error", keychain_error);
  }
};

}  // namespace parvix::desktop
