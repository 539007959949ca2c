#include "parvix/core/clock.hpp"

#include <thread>

namespace parvix::core {

void ThreadSleeper::sleep_for(std::chrono::milliseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& real_sleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}

}  // namespace parvix::core
