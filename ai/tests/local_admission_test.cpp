#include "parvix/ai/local_admission.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::ai {
namespace {

using namespace admission;
constexpr std::string_view kQueueLine = "local LLM at capacity — queueing request until a slot frees";

// Spins (without sleeping) until `n` callers wait on `slots`.
void until_waiting(const AdmissionSemaphore& slots, std::size_t n) {
  while (slots.waiting() < n) std::this_thread::yield();
}

TEST(AdmissionEnv, SlotCountIsTwoUnlessAPlainPositiveNumberAndCapped) {
  const std::pair<std::optional<std::string>, std::size_t> cases[] = {
      {std::nullopt, 2}, {"0", 2},  {"abc", 2}, {"-3", 2},   {" 4", 2},   {"4 ", 2},
      {"", 2},           {"+", 2},  {"+4", 4},  {"1", 1},    {"7", 7},    {"64", 64},
      {"65", 64},        {"1000000", 64},        {"2305843009213693952", 64}, {"99999999999999999999999", 64},
  };
  for (const auto& [value, slots] : cases) {
    testing::ScopedEnv env;
    if (value) env.set("PARVIX_LOCAL_LLM_MAX_INFLIGHT", *value);
    else env.unset("PARVIX_LOCAL_LLM_MAX_INFLIGHT");
    EXPECT_EQ(max_inflight_from_env(), slots) << value.value_or("<unset>");
  }
}

TEST(AdmissionEnv, ReentrancyIsOnUnlessZeroFalseOrOff) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true}, {"no", true}, {"1", true},   {" OFF ", false},
      {"0", false},         {"False", false},         {"off", false}, {"of", true},
  };
  for (const auto& [value, on] : cases) {
    testing::ScopedEnv env;
    if (value) env.set("PARVIX_LOCAL_ADMISSION_REENTRANT", *value);
    else env.unset("PARVIX_LOCAL_ADMISSION_REENTRANT");
    EXPECT_EQ(reentrant_enabled(), on) << value.value_or("<unset>");
  }
}

TEST(Admission, ThirdCallerQueuesOnceAndProceedsWhenASlotFrees) {
  testing::LogCapture log;
  AdmissionSemaphore slots(2);
  auto first = acquire_local_permit(slots);
  auto second = acquire_local_permit(slots);
  EXPECT_TRUE(first.holds_slot() && second.holds_slot());
  EXPECT_EQ(log.count(kQueueLine), 0u);

  LocalPermit third;
  std::thread caller([&] { third = acquire_local_permit(slots); });
  until_waiting(slots, 1);
  EXPECT_EQ(log.count(kQueueLine), 1u);
  EXPECT_TRUE(log.contains(spdlog::level::info, kQueueLine));

  first.reset();
  caller.join();
  EXPECT_TRUE(third.holds_slot());
  EXPECT_EQ(slots.available(), 0u);
  EXPECT_EQ(log.count(kQueueLine), 1u);
  third.reset();
  second.reset();
  EXPECT_EQ(slots.available(), 2u);
}

TEST(Admission, WaitersAreServedInArrivalOrder) {
  AdmissionSemaphore slots(1);
  auto held = acquire_local_permit(slots);
  std::mutex mu;
  std::vector<int> order;
  auto waiter = [&](int id) {
    auto p = acquire_local_permit(slots);
    std::lock_guard lock(mu);
    order.push_back(id);
  };
  std::thread a(waiter, 1);
  until_waiting(slots, 1);
  std::thread b(waiter, 2);
  until_waiting(slots, 2);
  // A free slot is not taken past the queue.
  EXPECT_FALSE(slots.try_acquire());
  held.reset();
  a.join();
  b.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(slots.available(), 1u);
}

TEST(Admission, NestedCallUnderAHeldSlotTakesNoSecondSlot) {
  testing::ScopedEnv env;
  env.unset("PARVIX_LOCAL_ADMISSION_REENTRANT");
  AdmissionSemaphore slots(1);
  auto outer = acquire_local_permit(slots);
  EXPECT_FALSE(permit_held());
  int result = with_held_permit(&outer, [&] {
    EXPECT_TRUE(permit_held());
    auto inner = acquire_local_permit(slots);  // all slots busy, yet no wait
    EXPECT_FALSE(inner.holds_slot());
    inner.reset();
    EXPECT_EQ(slots.available(), 0u);
    // Work handed to another thread does not inherit the marker.
    bool other = true;
    std::thread([&] { other = permit_held(); }).join();
    EXPECT_FALSE(other);
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(permit_held());
}

TEST(Admission, WithoutReentrancyANestedCallTakesAFreeSlotAndNeverDeadlocks) {
  testing::ScopedEnv env;
  env.set("PARVIX_LOCAL_ADMISSION_REENTRANT", " OFF ");
  AdmissionSemaphore slots(2);
  auto outer = acquire_local_permit(slots);
  with_held_permit(&outer, [&] {
    auto second = acquire_local_permit(slots);
    EXPECT_TRUE(second.holds_slot());
    EXPECT_EQ(slots.available(), 0u);
    // Every slot is held by this thread's own callers: proceed under them.
    auto third = acquire_local_permit(slots);
    EXPECT_FALSE(third.holds_slot());
  });
  EXPECT_EQ(slots.available(), 1u);
}

TEST(Admission, WithHeldPermitWithoutARealSlotLeavesTheMarkerAsItWas) {
  AdmissionSemaphore slots(1);
  LocalPermit none;
  with_held_permit(static_cast<const LocalPermit*>(nullptr), [] { EXPECT_FALSE(permit_held()); });
  with_held_permit(&none, [] { EXPECT_FALSE(permit_held()); });
  auto real = acquire_local_permit(slots);
  with_held_permit(&real, [&] {
    with_held_permit(&none, [] { EXPECT_TRUE(permit_held()); });
    with_held_permit(&real, [] { EXPECT_TRUE(permit_held()); });
    EXPECT_TRUE(permit_held());
  });
  EXPECT_FALSE(permit_held());
}

TEST(Activity, GuardCountsTheCallAndStampsStartAndEnd) {
  testing::FakeClock clock(1'800'000'000);
  const auto before = activity::in_flight();
  {
    activity::ActivityGuard guard(clock);
    EXPECT_EQ(activity::in_flight(), before + 1);
    EXPECT_EQ(activity::last_activity_unix(), 1'800'000'000u);
    clock.advance(std::chrono::seconds(90));
  }
  EXPECT_EQ(activity::in_flight(), before);
  EXPECT_EQ(activity::last_activity_unix(), 1'800'000'090u);

  testing::FakeClock before_epoch(-5);
  { activity::ActivityGuard guard(before_epoch); }
  EXPECT_EQ(activity::last_activity_unix(), 0u);
}

TEST(Power, OnBatteryOnlyWhenDischargingWithoutExternalPower) {
  EXPECT_FALSE(power::detect_on_battery("/nonexistent/power_supply"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool on_battery;
  };
  const Case cases[] = {
      {"discharging", {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"AC/type", "Mains\n"}, {"AC/online", "0\n"}}, true},
      {"charging", {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Charging\n"}, {"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, false},
      {"mains online", {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, false},
      {"desktop", {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path());
    for (const auto& [name, content] : c.files) dir.write(name, content);
    EXPECT_EQ(power::detect_on_battery(dir.path()), c.on_battery) << c.what;
  }
}

TEST(RuntimeSelection, KeepsAvailableCandidatesInOrderWithRepeats) {
  runtime_selection::clear_startup_strikes();
  using K = LocalProviderKind;
  const std::vector<K> prefs{K::Ollama, K::Lemonade, K::Ollama};
  EXPECT_EQ(runtime_selection::viable_runtimes(prefs, {K::Ollama}), (std::vector<K>{K::Ollama, K::Ollama}));
  EXPECT_TRUE(runtime_selection::viable_runtimes(prefs, {}).empty());
  EXPECT_TRUE(runtime_selection::viable_runtimes({}, {K::Ollama}).empty());
}

TEST(RuntimeSelection, StrikesSetARuntimeAsideAtTheThreshold) {
  testing::ScopedEnv env;
  env.unset("PARVIX_RUNTIME_STARTUP_STRIKES");
  runtime_selection::clear_startup_strikes();
  using K = LocalProviderKind;
  runtime_selection::record_startup_strike(K::Ollama);
  runtime_selection::record_startup_strike(K::Ollama);
  runtime_selection::record_startup_strike(K::Lemonade);
  EXPECT_TRUE(runtime_selection::runtime_disabled_by_strikes(K::Ollama));
  EXPECT_FALSE(runtime_selection::runtime_disabled_by_strikes(K::Lemonade));
  EXPECT_FALSE(runtime_selection::runtime_disabled_by_strikes(K::FoundryLocal));
  EXPECT_EQ(runtime_selection::viable_runtimes(std::vector<K>{K::Ollama, K::Lemonade}, {K::Ollama, K::Lemonade}),
            std::vector<K>{K::Lemonade});

  env.set("PARVIX_RUNTIME_STARTUP_STRIKES", "5");
  EXPECT_FALSE(runtime_selection::runtime_disabled_by_strikes(K::Ollama));
  for (auto [value, threshold] : std::initializer_list<std::pair<const char*, std::uint32_t>>{
           {"0", 2}, {"abc", 2}, {" 3", 2}, {"+3", 3}, {"4294967296", 2}, {"4294967295", 4294967295u}}) {
    env.set("PARVIX_RUNTIME_STARTUP_STRIKES", value);
    EXPECT_EQ(runtime_selection::runtime_startup_strike_threshold(), threshold) << value;
  }
  runtime_selection::clear_startup_strikes();
}

}  // namespace
}  // namespace parvix::ai
