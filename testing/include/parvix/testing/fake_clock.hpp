#pragma once
#include <chrono>
#include <mutex>
#include <vector>

#include "parvix/core/clock.hpp"

namespace parvix::testing {

// A clock that moves only when told to.
class FakeClock final : public core::Clock {
 public:
  explicit FakeClock(std::int64_t unix_seconds = 1'767'225'600);  // 2026-01-01T00:00:00Z
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void advance(std::chrono::milliseconds d);
  void set_unix_seconds(std::int64_t s);

 private:
  mutable std::mutex mu_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point steady_;
};

// Records every wait instead of sleeping; moves a fake clock along if given one.
class RecordingSleeper final : public core::Sleeper {
 public:
  explicit RecordingSleeper(FakeClock* clock = nullptr) : clock_(clock) {}
  void sleep_for(std::chrono::milliseconds d) override;
  std::vector<std::chrono::milliseconds> waits() const;

 private:
  FakeClock* clock_;
  mutable std::mutex mu_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace parvix::testing
