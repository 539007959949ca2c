// Admission slots, activity tracking, the battery probe and runtime strikes.
#include "parvix/ai/local_admission.hpp"

#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai {

namespace {

// An unsigned decimal with an optional leading "+", nothing else (no blanks).
// `too_large` is set for digit strings beyond `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max, bool& too_large) {
  too_large = false;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && value > max)) {
    too_large = true;
    return std::nullopt;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

namespace admission {

namespace {
thread_local bool t_permit_held = false;
}  // namespace

std::size_t max_inflight_from_env() {
  auto raw = core::env::read("PARVIX_LOCAL_LLM_MAX_INFLIGHT");
  if (!raw) return kDefaultMaxInflight;
  bool too_large = false;
  auto n = parse_unsigned(*raw, std::numeric_limits<std::uint64_t>::max(), too_large);
  if (too_large) return kMaxInflightCeiling;
  if (!n || *n == 0) return kDefaultMaxInflight;
  return *n > kMaxInflightCeiling ? kMaxInflightCeiling : static_cast<std::size_t>(*n);
}

bool reentrant_enabled() {
  auto v = core::env::read_normalized("PARVIX_LOCAL_ADMISSION_REENTRANT");
  if (!v) return true;
  return !(*v == "0" || *v == "false" || *v == "off");
}

AdmissionSemaphore::AdmissionSemaphore(std::size_t capacity) : capacity_(capacity), available_(capacity) {}

std::size_t AdmissionSemaphore::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

std::size_t AdmissionSemaphore::waiting() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void AdmissionSemaphore::acquire() {
  std::unique_lock lock(mu_);
  if (available_ > 0 && queue_.empty()) {
    --available_;
    return;
  }
  spdlog::info("local LLM at capacity — queueing request until a slot frees");
  Waiter me;
  queue_.push_back(&me);
  me.cv.wait(lock, [&] { return me.granted; });
}

bool AdmissionSemaphore::try_acquire() {
  std::lock_guard lock(mu_);
  if (available_ == 0 || !queue_.empty()) return false;
  --available_;
  return true;
}

void AdmissionSemaphore::release() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) {
    ++available_;
    return;
  }
  // The slot goes straight to the longest waiter. Notified under the lock: the
  // waiter's condition variable lives on its stack until it sees `granted`.
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  next->cv.notify_one();
}

AdmissionSemaphore& permits() {
  static AdmissionSemaphore slots(max_inflight_from_env());
  return slots;
}

LocalPermit& LocalPermit::operator=(LocalPermit&& other) noexcept {
  if (this != &other) {
    reset();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void LocalPermit::reset() {
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release();
}

bool permit_held() { return t_permit_held; }

LocalPermit acquire_local_permit() { return acquire_local_permit(permits()); }

LocalPermit acquire_local_permit(AdmissionSemaphore& slots) {
  if (permit_held()) {
    if (reentrant_enabled()) return LocalPermit();
    // Waiting here could wait forever: every slot may be held by callers that
    // are themselves nested like this one.
    if (slots.try_acquire()) return LocalPermit(slots);
    spdlog::debug("local LLM at capacity — nested request runs under its caller's slot");
    return LocalPermit();
  }
  slots.acquire();
  return LocalPermit(slots);
}

HeldPermitScope::HeldPermitScope(const LocalPermit* permit) {
  if (permit && permit->holds_slot()) {
    active_ = true;
    previous_ = t_permit_held;
    t_permit_held = true;
  }
}

HeldPermitScope::~HeldPermitScope() {
  if (active_) t_permit_held = previous_;
}

}  // namespace admission

namespace activity {

namespace {

std::atomic<std::uint32_t> g_in_flight{0};
std::atomic<std::uint64_t> g_last_activity{0};

void stamp(const core::Clock& clock) {
  auto secs = clock.unix_seconds();
  g_last_activity.store(secs < 0 ? 0 : static_cast<std::uint64_t>(secs), std::memory_order_relaxed);
}

}  // namespace

std::uint32_t in_flight() { return g_in_flight.load(std::memory_order_relaxed); }
std::uint64_t last_activity_unix() { return g_last_activity.load(std::memory_order_relaxed); }

ActivityGuard::ActivityGuard(const core::Clock& clock) : clock_(clock) {
  g_in_flight.fetch_add(1, std::memory_order_relaxed);
  stamp(clock_);
}

ActivityGuard::~ActivityGuard() {
  g_in_flight.fetch_sub(1, std::memory_order_relaxed);
  stamp(clock_);
}

}  // namespace activity

namespace power {

namespace {

std::optional<std::string> read_word(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return std::string(core::unicode::trim(text));
}

}  // namespace

bool detect_on_battery(const std::filesystem::path& power_supply_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(power_supply_dir, ec), end;
  if (ec) return false;
  bool discharging = false;
  bool external_online = false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const auto dir = it->path();
    auto type = read_word(dir / "type");
    if (!type) continue;
    if (*type == "Battery") {
      if (read_word(dir / "status") == "Discharging") discharging = true;
    } else if (*type == "Mains" || *type == "USB") {
      if (read_word(dir / "online") == "1") external_online = true;
    }
  }
  return discharging && !external_online;
}

}  // namespace power

namespace runtime_selection {

namespace {

struct Strikes {
  std::mutex mu;
  std::map<LocalProviderKind, std::uint32_t> counts;
};

Strikes& strikes() {
  static Strikes s;
  return s;
}

constexpr std::uint32_t kDefaultStrikeThreshold = 2;

}  // namespace

std::uint32_t runtime_startup_strike_threshold() {
  auto raw = core::env::read("PARVIX_RUNTIME_STARTUP_STRIKES");
  if (!raw) return kDefaultStrikeThreshold;
  bool too_large = false;
  auto n = parse_unsigned(*raw, std::numeric_limits<std::uint32_t>::max(), too_large);
  if (!n || *n == 0) return kDefaultStrikeThreshold;
  return static_cast<std::uint32_t>(*n);
}

bool runtime_disabled_by_strikes(LocalProviderKind kind) {
  std::uint32_t count = 0;
  {
    std::lock_guard lock(strikes().mu);
    auto it = strikes().counts.find(kind);
    if (it == strikes().counts.end()) return false;
    count = it->second;
  }
  return count >= runtime_startup_strike_threshold();
}

std::vector<LocalProviderKind> viable_runtimes(std::span<const LocalProviderKind> candidates,
                                               const std::unordered_set<LocalProviderKind>& available) {
  std::vector<LocalProviderKind> out;
  if (candidates.empty() || available.empty()) return out;
  for (auto kind : candidates)
    if (available.contains(kind) && !runtime_disabled_by_strikes(kind)) out.push_back(kind);
  return out;
}

void record_startup_strike(LocalProviderKind kind) {
  std::lock_guard lock(strikes().mu);
  auto& n = strikes().counts[kind];
  if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

void clear_startup_strikes() {
  std::lock_guard lock(strikes().mu);
  strikes().counts.clear();
}

}  // namespace runtime_selection

}  // namespace parvix::ai
