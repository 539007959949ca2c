// Test helper: installs the desktop logger as start-up does, logs a few lines
// takes the capture queue's receiving end, installs the logger a second
// time and prints both outcomes to standard error.
#include <cstdio>

#include <spdlog/spdlog.h>

#include "parvix/desktop/desktop_logging.hpp"
#include "parvix/desktop/telemetry_capture.hpp"

int main() {
  auto first = parvix::desktop::logging::init_desktop_logging();
  if (!first) {
    std::fprintf(stderr, "first: %s\n", first.error().c_str());
    return 1;
  }
  spdlog::info("probe: info line count={}", 1);
  spdlog::debug("probe: debug line");
  spdlog::warn("probe: warning for ada@example.com subject=Secret plans count=2");
  auto rx = parvix::desktop::telemetry::take_capture_rx();
  auto second = parvix::desktop::logging::init_desktop_logging();
  std::fprintf(stderr, "second: %s\n", second ? "installed" : second.error().c_str());
  while (rx) {
    auto e = (*rx)->try_recv();
    if (!e) break;
    std::fprintf(stderr, "captured: %s|%s|%s\n", std::string(e->level).c_str(), e->source.c_str(), e->message.c_str());
  }
  spdlog::default_logger()->flush();
  return 0;
}
