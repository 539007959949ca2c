#pragma once
// Keeping local model use orderly: admission slots for concurrent local calls
// (with a per-thread marker so a nested call takes no second slot), activity
// tracking that the llama.cpp idle watchdog reads, the battery probe, and the
// choice of local runtimes that are installed and not set aside after failed
// starts.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parvix/ai/provider_config.hpp"
#include "parvix/core/clock.hpp"

namespace parvix::ai::admission {

inline constexpr std::size_t kDefaultMaxInflight = 2;
// A local server gains nothing from more parallel calls than this.
inline constexpr std::size_t kMaxInflightCeiling = 64;

// PARVIX_LOCAL_LLM_MAX_INFLIGHT: an unsigned decimal with an optional "+", not
// trimmed; unset, unparsable or 0 give 2, larger values are capped at the ceiling.
std::size_t max_inflight_from_env();
// PARVIX_LOCAL_ADMISSION_REENTRANT: "0", "false" or "off" (trimmed, any case)
// switch reentrancy off; anything else leaves it on.
bool reentrant_enabled();

// Counting slots granted first come, first served.
class AdmissionSemaphore {
 public:
  explicit AdmissionSemaphore(std::size_t capacity);
  AdmissionSemaphore(const AdmissionSemaphore&) = delete;
  AdmissionSemaphore& operator=(const AdmissionSemaphore&) = delete;

  std::size_t capacity() const { return capacity_; }
  std::size_t available() const;
  std::size_t waiting() const;

  // Waits for a slot; logs the queueing line once when none is free.
  void acquire();
  bool try_acquire();
  void release();

 private:
  struct Waiter {
    std::condition_variable cv;
    bool granted = false;
  };
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::size_t available_;
  std::deque<Waiter*> queue_;
};

// The process's slots for local model calls, sized from the environment on first use.
AdmissionSemaphore& permits();

// One slot, or none for a nested call; dropping it gives the slot back.
class LocalPermit {
 public:
  LocalPermit() = default;
  explicit LocalPermit(AdmissionSemaphore& owner) : owner_(&owner) {}
  ~LocalPermit() { reset(); }
  LocalPermit(LocalPermit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  LocalPermit& operator=(LocalPermit&& other) noexcept;
  LocalPermit(const LocalPermit&) = delete;
  LocalPermit& operator=(const LocalPermit&) = delete;

  bool holds_slot() const { return owner_ != nullptr; }
  void reset();

 private:
  AdmissionSemaphore* owner_ = nullptr;
};

// Whether the current thread runs work under with_held_permit with a real slot.
bool permit_held();

// A slot of `slots` (the process's by default). A nested call under a held
// slot gets a permit without slot at once; with reentrancy switched off it
// takes a further slot only when one is free, and never waits for one while its
// own thread holds a slot, so callers holding every slot cannot wait on each other.
LocalPermit acquire_local_permit();
LocalPermit acquire_local_permit(AdmissionSemaphore& slots);

class HeldPermitScope {
 public:
  explicit HeldPermitScope(const LocalPermit* permit);
  ~HeldPermitScope();
  HeldPermitScope(const HeldPermitScope&) = delete;
  HeldPermitScope& operator=(const HeldPermitScope&) = delete;

 private:
  bool active_ = false;
  bool previous_ = false;
};

// Runs `work` with the held-slot marker set when `permit` holds a slot;
// otherwise runs it with the marker as it was. Returns the work's result.
template <class F>
decltype(auto) with_held_permit(const LocalPermit* permit, F&& work) {
  HeldPermitScope scope(permit);
  return std::forward<F>(work)();
}

}  // namespace parvix::ai::admission

namespace parvix::ai::activity {

// Local llama.cpp calls under way.
std::uint32_t in_flight();
// Unix seconds of the last start or end of such a call; 0 before the first.
std::uint64_t last_activity_unix();

// Marks one running call from creation to destruction.
class ActivityGuard {
 public:
  explicit ActivityGuard(const core::Clock& clock = core::system_clock());
  ~ActivityGuard();
  ActivityGuard(const ActivityGuard&) = delete;
  ActivityGuard& operator=(const ActivityGuard&) = delete;

 private:
  const core::Clock& clock_;
};

}  // namespace parvix::ai::activity

namespace parvix::ai::power {

// Whether the machine runs on battery: a battery discharging and no mains or
// USB supply online under `power_supply_dir`. Any failure answers false.
bool detect_on_battery(const std::filesystem::path& power_supply_dir = "/sys/class/power_supply");

}  // namespace parvix::ai::power

namespace parvix::ai::runtime_selection {

// PARVIX_RUNTIME_STARTUP_STRIKES: an unsigned 32-bit decimal with an optional
// "+", not trimmed; unset, unparsable or 0 give 2.
std::uint32_t runtime_startup_strike_threshold();
bool runtime_disabled_by_strikes(LocalProviderKind kind);
// The candidates, in order and with repeats, that are available and not set aside.
std::vector<LocalProviderKind> viable_runtimes(std::span<const LocalProviderKind> candidates,
                                               const std::unordered_set<LocalProviderKind>& available);

// Counts one failed start of a local runtime.
void record_startup_strike(LocalProviderKind kind);
// Forgets every count.
void clear_startup_strikes();

}  // namespace parvix::ai::runtime_selection
