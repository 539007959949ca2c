#pragma once
#include <string>
#include <vector>

namespace parvix::daemon {

// Runs the command line; answers the process exit status.
int run_cli(int argc, char** argv);

}  // namespace parvix::daemon
