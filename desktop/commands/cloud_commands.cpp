// The small commands that read the cloud configuration: the platform API base
// URL of the running state, the stored configuration, and the admin address.
#include <string>

#include "parvix/desktop/cloud_commands.hpp"
#include "parvix/desktop/command.hpp"

namespace parvix::desktop::commands {

CommandResult<std::string> get_api_base_url(State<CloudSyncState> cloud_state) {
  const CloudConfig config = cloud_state->config.get();
  return cloud_sync_auth::get_platform_api_url(config.env_mode);
}

CommandResult<CloudConfig> get_cloud_config() { return cloud_sync_config::load_cloud_config(); }

CommandResult<std::string> get_cloud_admin_url() {
  auto backend = cloud_sync_config::load_cloud_config().backend_url;
  if (!backend) return std::string();
  std::string url = *backend;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

extern const CommandDescriptor cmd_get_api_base_url =
    command<&get_api_base_url>("get_api_base_url", ExecutionKind::Async, {"cloud_state"});
extern const CommandDescriptor cmd_get_cloud_config =
    command<&get_cloud_config>("get_cloud_config", ExecutionKind::Async, {});
extern const CommandDescriptor cmd_get_cloud_admin_url =
    command<&get_cloud_admin_url>("get_cloud_admin_url", ExecutionKind::Async, {});

}  // namespace parvix::desktop::commands
