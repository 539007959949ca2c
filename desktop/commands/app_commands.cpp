// The program's own small commands: the greeting and the version.
#include <string>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/command.hpp"

namespace parvix::desktop::commands {

namespace {

CommandResult<std::string> greet(const std::string& name) {
  return fmt::format("Hello, {}! Welcome to Parvix.", name);
}

CommandResult<std::string> get_app_version() { return app_config().version; }

}  // namespace

extern const CommandDescriptor cmd_greet = command<&greet>("greet", ExecutionKind::Sync, {"name"});
extern const CommandDescriptor cmd_get_app_version =
    command<&get_app_version>("get_app_version", ExecutionKind::Sync, {});

}  // namespace parvix::desktop::commands
