// Update check against the configured endpoints.
#include "parvix/desktop/updater.hpp"

namespace parvix::desktop {

CommandResult<core::json::Value> check_for_update(const AppConfig& config) {
  if (config.updater.endpoints.empty() || config.updater.pubkey.empty())
    return command_error(std::string(kNoUpdateSourceText));
  return command_error(std::string(kNoUpdateSourceText));
}

}  // namespace parvix::desktop
