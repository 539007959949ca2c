#pragma once
// The token set that the device-code flows return from polling and refreshing.
#include <cstdint>
#include <optional>
#include <string>

namespace parvix::connectors {

struct OAuthTokens {
  std::string access_token;
  std::string refresh_token;  // may be empty
  std::optional<std::string> id_token;
  std::int64_t expires_at = 0;  // Unix seconds
};

}  // namespace parvix::connectors
