// parvix-daemon's entry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "parvix/daemon/cli.hpp"

namespace {

// A standard stream started closed gets /dev/null read-only in its place: no
// file opened later can take its number, and writes to it fail visibly.
void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_streams();
  return parvix::daemon::run_cli(argc, argv);
}
