#pragma once
// JSON forms tied to the desktop program's settings: the AI settings reply to
// the window. (The mail OAuth client configuration is in email_oauth_config.hpp.)
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/ai_config.hpp"
#include "parvix/core/app_data.hpp"
#include "parvix/core/json.hpp"

namespace parvix::desktop {

namespace json = core::json;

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
