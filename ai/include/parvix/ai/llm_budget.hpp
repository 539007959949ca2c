#pragma once
// Admission of model calls: the user's daily cloud token budget, counted from
// the AI call log since 00:00 UTC, and the process-wide execution guard that
// bounds how many cloud and local model calls run at once.
#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "parvix/ai/llm_client.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::ai::llm {

// 00:00 UTC of the clock's current day, in Unix seconds (0 before 1970).
std::int64_t utc_day_start(const core::Clock& clock);

// Today's cloud token use against the budget.
struct CloudBudgetReading {
  enum class State { Unlimited, Available, Exhausted, Unknown };
  State state = State::Unlimited;
  std::int64_t used = 0;
  std::int64_t budget = 0;
  std::string error;  // why the reading is Unknown (the usage query failed)
};

// Reads the settings' budget and today's cloud use. A settings record that
// cannot be read counts as no limit (warning `settings_warning`); a missing
// usage table as nothing used; any other usage failure gives Unknown, which
// the callers treat as a refusal of cloud calls.
CloudBudgetReading read_cloud_budget(const store::ValidatedStore& store, std::string_view settings_warning,
                                     std::string_view pipeline_id);

// The gateway's budget step: the Io error "Cloud token budget exhausted for
// today (used N / limit M)" once the day's use reaches the budget, and a
// refusal as well when the use cannot be read.
LlmResult<void> enforce_cloud_daily_token_budget(const store::ValidatedStore& store, std::string_view pipeline_id);

// "selection_chat", any ASCII case: the interactive-first mode's pipeline,
// which no gateway of this system uses; every call takes the plain pools.
bool is_interactive_pipeline_id(std::string_view pipeline_id);

inline constexpr std::ptrdiff_t kCloudExecutionPermits = 16;
inline constexpr std::ptrdiff_t kLocalExecutionPermits = 2;

// One permit of the cloud or local pool, returned when the guard goes.
class LlmExecutionGuard {
 public:
  LlmExecutionGuard() = default;
  explicit LlmExecutionGuard(std::counting_semaphore<>* pool) : pool_(pool) {}
  LlmExecutionGuard(LlmExecutionGuard&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  LlmExecutionGuard& operator=(LlmExecutionGuard&& other) noexcept;
  LlmExecutionGuard(const LlmExecutionGuard&) = delete;
  LlmExecutionGuard& operator=(const LlmExecutionGuard&) = delete;
  ~LlmExecutionGuard() { release(); }

  bool holds() const { return pool_ != nullptr; }
  void release();

 private:
  std::counting_semaphore<>* pool_ = nullptr;
};

// Takes a permit of the cloud (16) or local (2) pool, trying again every 25 ms
// through `sleeper` while none is free. Never fails.
LlmExecutionGuard acquire_llm_execution_guard(std::string_view pipeline_id, bool is_cloud,
                                              core::Sleeper& sleeper = core::real_sleeper());

}  // namespace parvix::ai::llm
