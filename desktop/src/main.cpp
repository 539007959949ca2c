// parvix-ui: the desktop program.
#include "parvix/desktop/program.hpp"

int main(int argc, char** argv) { return parvix::desktop::run_program(argc, argv); }
