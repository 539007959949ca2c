#pragma once
// Bodies of the cloud configuration commands.
#include <string>

#include "parvix/desktop/cloud_sync_state.hpp"
#include "parvix/desktop/command.hpp"

namespace parvix::desktop::commands {

CommandResult<std::string> get_api_base_url(State<CloudSyncState> cloud_state);
CommandResult<CloudConfig> get_cloud_config();
CommandResult<std::string> get_cloud_admin_url();

}  // namespace parvix::desktop::commands
