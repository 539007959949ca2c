// The program's own small command: its version.
#include <string>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/command.hpp"

namespace parvix::desktop::commands {

namespace {

CommandResult<std::string> get_app_version() { return app_config().version; }

}  // namespace

extern const CommandDescriptor cmd_get_app_version =
    command<&get_app_version>("get_app_version", ExecutionKind::Sync, {});

}  // namespace parvix::desktop::commands
