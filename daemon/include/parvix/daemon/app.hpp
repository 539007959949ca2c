#pragma once
#include "parvix/daemon/cli.hpp"

namespace parvix::daemon {

// The daemon's entry after parsing: sets up logging and dispatches the
// subcommand; answers the process exit status.
int run(const Cli& cli);

// The subcommand's word, as typed on the command line.
std::string_view command_name(const Commands& command);

}  // namespace parvix::daemon
