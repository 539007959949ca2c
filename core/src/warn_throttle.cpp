// The process-wide warning throttle.
#include "parvix/core/warn_throttle.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace parvix::core {

namespace {

struct Entry {
  std::chrono::steady_clock::time_point last;
  std::uint64_t suppressed = 0;
};

struct Throttle {
  std::mutex mu;
  std::unordered_map<std::string, Entry> entries;
};

Throttle& throttle() {
  static Throttle t;
  return t;
}

}  // namespace

std::optional<std::uint64_t> warn_throttle(std::string_view key, std::chrono::nanoseconds interval) {
  return warn_throttle(key, interval, system_clock());
}

std::optional<std::uint64_t> warn_throttle(std::string_view key, std::chrono::nanoseconds interval,
                                           const Clock& clock) {
  auto& t = throttle();
  std::lock_guard lock(t.mu);
  const auto now = clock.steady_now();
  auto it = t.entries.find(std::string(key));
  if (it == t.entries.end()) {
    t.entries.emplace(std::string(key), Entry{now, 0});
    return 0;
  }
  auto elapsed = now - it->second.last;
  if (elapsed < std::chrono::nanoseconds::zero()) elapsed = std::chrono::nanoseconds::zero();
  if (elapsed >= interval) {
    const auto count = it->second.suppressed;
    it->second = Entry{now, 0};
    return count;
  }
  ++it->second.suppressed;
  return std::nullopt;
}

}  // namespace parvix::core
