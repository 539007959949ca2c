#include "parvix/daemon/cli.hpp"

int main(int argc, char** argv) { return parvix::daemon::run_cli(argc, argv); }
