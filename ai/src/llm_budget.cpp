// The daily cloud token budget and the execution guard's two permit pools.
#include "parvix/ai/llm_budget.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_ai_usage.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::ai::llm {

using namespace std::chrono_literals;

std::int64_t utc_day_start(const core::Clock& clock) {
  const std::int64_t now = std::max<std::int64_t>(0, clock.unix_seconds());
  return now - now % 86400;
}

CloudBudgetReading read_cloud_budget(const store::ValidatedStore& store, std::string_view settings_warning,
                                     std::string_view pipeline_id) {
  CloudBudgetReading reading;
  auto settings = store::get_settings(store);
  if (!settings) {
    spdlog::warn("{} pipeline={} error={}", settings_warning, pipeline_id, settings.error().text());
    return reading;
  }
  reading.budget = settings->cloud_daily_token_budget;
  if (reading.budget < 1) return reading;

  auto used = store::get_cloud_token_usage_since(store, utc_day_start(store.clock()));
  if (!used) {
    const auto text = used.error().text();
    if (text.find("no such table") == std::string::npos) {
      reading.state = CloudBudgetReading::State::Unknown;
      reading.error = text;
      return reading;
    }
    reading.used = 0;
  } else {
    reading.used = *used;
  }
  reading.state = reading.used >= reading.budget ? CloudBudgetReading::State::Exhausted
                                                 : CloudBudgetReading::State::Available;
  return reading;
}

LlmResult<void> enforce_cloud_daily_token_budget(const store::ValidatedStore& store, std::string_view pipeline_id) {
  auto reading = read_cloud_budget(
      store, "Failed to load settings for cloud token budget check; skipping budget enforcement", pipeline_id);
  switch (reading.state) {
    case CloudBudgetReading::State::Unlimited:
    case CloudBudgetReading::State::Available:
      return {};
    case CloudBudgetReading::State::Unknown:
      // Without today's use the budget cannot be kept: refuse rather than overspend.
      spdlog::warn("Failed to read cloud token usage; refusing cloud call pipeline={} error={}", pipeline_id,
                   reading.error);
      return std::unexpected(PipelineError::io_other(
          fmt::format("Cloud token budget could not be checked (the AI usage log cannot be read: {}); cloud calls "
                      "are refused until it can",
                      reading.error)));
    case CloudBudgetReading::State::Exhausted:
      break;
  }
  spdlog::warn("Cloud token budget exhausted pipeline={} used_today={} budget={}", pipeline_id, reading.used,
               reading.budget);
  return std::unexpected(PipelineError::io_other(fmt::format(
      "Cloud token budget exhausted for today (used {} / limit {})", reading.used, reading.budget)));
}

bool is_interactive_pipeline_id(std::string_view pipeline_id) {
  return core::unicode::ascii_lower(pipeline_id) == "selection_chat";
}

namespace {

std::counting_semaphore<>& cloud_pool() {
  static std::counting_semaphore<> pool(kCloudExecutionPermits);
  return pool;
}

std::counting_semaphore<>& local_pool() {
  static std::counting_semaphore<> pool(kLocalExecutionPermits);
  return pool;
}

}  // namespace

LlmExecutionGuard& LlmExecutionGuard::operator=(LlmExecutionGuard&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
  }
  return *this;
}

void LlmExecutionGuard::release() {
  if (pool_) std::exchange(pool_, nullptr)->release();
}

LlmExecutionGuard acquire_llm_execution_guard(std::string_view, bool is_cloud, core::Sleeper& sleeper) {
  auto& pool = is_cloud ? cloud_pool() : local_pool();
  while (!pool.try_acquire()) sleeper.sleep_for(25ms);
  return LlmExecutionGuard(&pool);
}

}  // namespace parvix::ai::llm
