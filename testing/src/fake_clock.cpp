#include "parvix/testing/fake_clock.hpp"

namespace parvix::testing {

FakeClock::FakeClock(std::int64_t unix_seconds)
    : now_(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds))),
      steady_(std::chrono::steady_clock::time_point(std::chrono::hours(1))) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard lock(mu_);
  return steady_;
}

void FakeClock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  now_ += d;
  steady_ += d;
}

void FakeClock::set_unix_seconds(std::int64_t s) {
  std::lock_guard lock(mu_);
  now_ = std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

void RecordingSleeper::sleep_for(std::chrono::milliseconds d) {
  {
    std::lock_guard lock(mu_);
    waits_.push_back(d);
  }
  if (clock_) clock_->advance(d);
}

std::vector<std::chrono::milliseconds> RecordingSleeper::waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

}  // namespace parvix::testing
