#pragma once
// The life of parvix-ui: the application context, the windows (or none), the
// transports and the main loop.
namespace parvix::desktop {

// Options: --ipc-http serves the loopback transport; other arguments are deep
// links ("parvix://…"). Returns the exit status.
int run_program(int argc, char** argv);

}  // namespace parvix::desktop
