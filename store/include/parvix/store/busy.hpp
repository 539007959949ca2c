#pragma once
// The busy time-out shared by both programs, and the two ways a write is
// repeated while the other program holds the database's write lock.
#include <chrono>
#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <spdlog/spdlog.h>

#include "parvix/core/clock.hpp"
#include "parvix/store/error.hpp"

namespace parvix::store {

// PARVIX_DB_BUSY_TIMEOUT_SECS: a whole number of seconds from 1 to 600 (blanks
// around it and a leading "+" allowed); anything else gives 30 s.
std::chrono::seconds db_busy_timeout();

// PARVIX_DB_BUSY_RETRY: on unless its trimmed value is exactly "0".
bool busy_retry_enabled();

// The waits of retry_write_while_locked: 2, 5, 10, 20, 30 and 60 s, or none
// when the retry is switched off.
std::vector<std::chrono::milliseconds> busy_write_schedule();

namespace detail {
template <class E>
std::string error_display_text(const E& e) {
  if constexpr (requires { e.text(); }) {
    return std::string(e.text());
  } else if constexpr (std::convertible_to<const E&, std::string_view>) {
    return std::string(std::string_view(e));
  } else {
    return fmt::format("{}", e);
  }
}
}  // namespace detail

// Runs `operation` (returning a std::expected) and repeats it while it fails
// with SQLite's lock contention, waiting schedule[i] before attempt i + 2.
// Any other failure, or a failure once the schedule is spent, is returned.
template <class F>
auto retry_write_while_locked_with(std::string_view what, std::span<const std::chrono::milliseconds> schedule,
                                   F&& operation, core::Sleeper& sleeper = core::real_sleeper())
    -> std::invoke_result_t<F&> {
  std::size_t attempt = 0;
  for (;;) {
    auto result = operation();
    if (result) {
      if (attempt > 0) spdlog::info("saved after the database was busy what={} attempts={}", what, attempt + 1);
      return result;
    }
    if (attempt < schedule.size() && is_locked_message(detail::error_display_text(result.error()))) {
      auto wait = schedule[attempt];
      spdlog::warn("database busy — waiting to save again what={} attempt={} wait_secs={}", what, attempt + 1,
                   std::chrono::duration<double>(wait).count());
      sleeper.sleep_for(wait);
      ++attempt;
      continue;
    }
    return result;
  }
}

// The same with the schedule of busy_write_schedule().
template <class F>
auto retry_write_while_locked(std::string_view what, F&& operation, core::Sleeper& sleeper = core::real_sleeper())
    -> std::invoke_result_t<F&> {
  auto schedule = busy_write_schedule();
  return retry_write_while_locked_with(what, schedule, operation, sleeper);
}

// Runs one store statement at most three times while it fails with lock
// contention, waiting 250 ms and then 750 ms. Logs nothing; has no switch.
template <class F>
auto retry_if_locked(F&& operation, core::Sleeper& sleeper = core::real_sleeper()) -> std::invoke_result_t<F&> {
  std::chrono::milliseconds wait{250};
  for (int attempt = 1;; ++attempt) {
    auto result = operation();
    if (result || attempt >= 3 || !is_locked_message(detail::error_display_text(result.error()))) return result;
    sleeper.sleep_for(wait);
    wait *= 3;
  }
}

}  // namespace parvix::store
