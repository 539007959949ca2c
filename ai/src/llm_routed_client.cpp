// The routed client: budget downgrade, fallback to local, the local llama.cpp
// circuit and escalation of bulk work to the cloud.
#include "parvix/ai/llm_routed_client.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>

#include "parvix/ai/llm_budget.hpp"
#include "parvix/ai/local_admission.hpp"
#include "parvix/ai/request_hints.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/warn_throttle.hpp"

namespace parvix::ai::llm {

using namespace std::chrono_literals;
using core::AiTaskClass;

namespace {

constexpr std::int64_t kCircuitCooldownSecs = 120;
constexpr std::uint32_t kFailuresBeforeOpening = 4;

struct Circuit {
  std::atomic<std::uint32_t> failures{0};
  std::atomic<std::int64_t> open_until{0};
};

Circuit& circuit() {
  static Circuit c;
  return c;
}

std::int64_t circuit_seconds_left(const core::Clock& clock) {
  return circuit().open_until.load(std::memory_order_relaxed) - clock.unix_seconds();
}

bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (hay.find(n) != std::string_view::npos) return true;
  return false;
}

// The first `count` characters (not bytes) of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  return text.substr(0, i);
}

std::string_view task_name(AiTaskClass task) { return core::json::enum_display(task); }
std::string_view mode_name(core::AiRoutingMode mode) { return core::json::enum_word(mode); }

bool escalation_switched_off() {
  auto v = core::env::read_normalized(kLocalEscalationEnv);
  return v && (*v == "0" || *v == "false" || *v == "off");
}

std::string small_default_for(core::CloudProvider provider) {
  switch (provider) {
    case core::CloudProvider::OpenAI:
    case core::CloudProvider::AzureOpenAI:
      return std::string(kDefaultOpenAiModel);
    case core::CloudProvider::GoogleGemini:
      return std::string(kDefaultGeminiModel);
    case core::CloudProvider::Anthropic:
      return std::string(kDefaultAnthropicModel);
    case core::CloudProvider::Jorv:
      return std::string(kDefaultJorvModel);
  }
  return std::string(kDefaultOpenAiModel);
}

}  // namespace

bool is_transient_cloud_error(const PipelineError& error) {
  if (error.kind == PipelineErrorKind::RateLimited) return true;
  if (error.kind != PipelineErrorKind::Http) return false;
  const auto m = core::unicode::ascii_lower(error.message);
  return contains_any(m, {"(500)", "(502)", "(503)", "(504)", "(529)", "(429)", "status 5", "status 429",
                          "429 too many requests", "503 service unavailable", "502 bad gateway",
                          "504 gateway timeout", "too many requests", "overloaded", "service unavailable",
                          "timed out", "timeout", "connection reset", "connection closed", "connection refused",
                          "dns error", "tcp connect error"});
}

bool is_cold_local_sidecar_error(const PipelineError& error) {
  const auto t = core::unicode::ascii_lower(error.text());
  return contains_any(t, {"model not found", "error sending request", "connection refused", "connection failed"});
}

bool local_thinking_disabled(AiTaskClass task, const std::optional<std::string>& switch_value) {
  if (task != AiTaskClass::ActionableScreening) return false;
  if (!switch_value) return true;
  const auto v = core::unicode::ascii_lower(core::unicode::trim(*switch_value));
  return !(v == "1" || v == "true" || v == "on");
}

namespace local_circuit {

bool is_open(const core::Clock& clock) { return circuit_seconds_left(clock) > 0; }

void reset() {
  circuit().failures.store(0, std::memory_order_relaxed);
  circuit().open_until.store(0, std::memory_order_relaxed);
}

}  // namespace local_circuit

// The last local client and the base URL it was built for; shared with the
// threads that run local calls.
struct RoutedLlmClient::LocalSlot {
  RoutedProviderProfile profile;
  core::Sleeper& sleeper;
  const core::Clock& clock;
  std::mutex mu;
  std::optional<std::string> key;
  std::shared_ptr<GenericLlmClient> client;

  std::shared_ptr<GenericLlmClient> get() {
    std::optional<std::string> url;
    if (profile.local_kind == LocalProviderKind::LlamaCpp) url = live_local_url::get_live_local_base_url();
    if (!url) url = profile.base_url;
    const std::string k = url.value_or(std::string());
    std::lock_guard lock(mu);
    if (client && key == k) return client;
    if (client)
      spdlog::debug("Local llama.cpp base URL changed — rebuilding local client old_url={} new_url={}", *key, k);
    client = std::make_shared<GenericLlmClient>(std::nullopt, profile.local_kind, url, std::nullopt, sleeper, clock);
    key = k;
    return client;
  }
};

RoutedLlmClient::RoutedLlmClient(RoutedClientParts parts, const core::Clock& clock, core::Sleeper& sleeper)
    : parts_(std::move(parts)), clock_(clock), sleeper_(sleeper) {
  if (parts_.local_profile)
    local_slot_ = std::shared_ptr<LocalSlot>(new LocalSlot{*parts_.local_profile, sleeper_, clock_, {}, {}, {}});
}

bool RoutedLlmClient::is_interactive() const { return is_interactive_task(parts_.task); }

LlmResult<LlmResponse> RoutedLlmClient::complete(LlmRequest request) {
  if (parts_.cloud_primary && parts_.fallback_local && parts_.store) {
    auto reading = read_cloud_budget(*parts_.store, "Failed to load settings for routed cloud budget check; allowing cloud call",
                                     task_name(parts_.task));
    if (reading.state == CloudBudgetReading::State::Exhausted) {
      if (is_interactive()) {
        spdlog::warn("Cloud budget exhausted; refusing to downgrade interactive task to local task={} routing_mode={}",
                     task_name(parts_.task), mode_name(parts_.routing_mode));
        return std::unexpected(PipelineError::http(
            "Daily cloud token budget exhausted. Raise `cloud_daily_token_budget` in Settings, switch to a "
            "local-only model for this chat, or wait for the budget to reset at midnight."));
      }
      spdlog::info("Cloud budget exhausted; routing balanced task to local provider task={} routing_mode={}",
                   task_name(parts_.task), mode_name(parts_.routing_mode));
      return call_local_fallback(request, "cloud daily token budget exhausted");
    }
    if (reading.state == CloudBudgetReading::State::Unknown) {
      // Today's use cannot be read: keep the budget by not spending cloud tokens.
      spdlog::warn("Cloud token usage unreadable; not calling the cloud task={} error={}", task_name(parts_.task),
                   reading.error);
      if (is_interactive())
        return std::unexpected(PipelineError::http(
            "Daily cloud token budget could not be checked (the AI usage log cannot be read: " + reading.error +
            "); cloud call refused."));
      return call_local_fallback(request, "cloud token usage could not be read");
    }
  }

  if (parts_.cloud_primary) {
    auto answer = call_cloud_with_model(request, std::nullopt);
    if (answer) return answer;
    const auto& error = answer.error();
    if (parts_.fallback_local && !is_interactive() && is_transient_cloud_error(error)) {
      spdlog::warn("Cloud LLM call failed with transient error; falling back to local provider task={} error={}",
                   task_name(parts_.task), error.text());
      return call_local_fallback(request, "cloud transient failure: " + error.text());
    }
    const auto text = error.text();
    auto head = std::string_view(text).substr(0, text.find("request_id"));
    const auto key = fmt::format("routing|{}|{}", task_name(parts_.task), first_chars(head, 200));
    if (auto suppressed = core::warn_throttle(key, 60s, clock_))
      spdlog::warn(
          "Cloud LLM call failed; not falling back (non-transient or interactive task) task={} error={} "
          "fallback_local={} suppressed_since_last={}",
          task_name(parts_.task), text, parts_.fallback_local, *suppressed);
    return answer;
  }

  if (parts_.target_cloud) {
    if (parts_.fallback_local) return call_local(request);
    return std::unexpected(PipelineError::io_other("Cloud AI task requested but no cloud API key/provider is configured"));
  }

  auto answer = call_local(request);
  if (answer) return answer;
  return escalate_or(answer.error(), request);
}

LlmResult<LlmResponse> RoutedLlmClient::escalate_or(const PipelineError& local_error, const LlmRequest& request) {
  const bool circuit_failure = local_circuit::is_open(clock_) &&
                               (is_cold_local_sidecar_error(local_error) ||
                                local_error.text().find("circuit open") != std::string::npos);
  const bool has_key = parts_.cloud_api_key && !parts_.cloud_api_key->empty();
  if (!circuit_failure || escalation_switched_off() || !parts_.tenant_allows_cloud || parts_.pinned_local ||
      parts_.routing_mode == core::AiRoutingMode::LocalOnly || is_interactive() || !parts_.cloud_profile || !has_key)
    return std::unexpected(local_error);

  if (parts_.store) {
    auto reading = read_cloud_budget(*parts_.store, "Failed to load settings for routed cloud budget check; allowing cloud call",
                                     task_name(parts_.task));
    if (reading.state == CloudBudgetReading::State::Exhausted || reading.state == CloudBudgetReading::State::Unknown) {
      spdlog::info("local AI circuit open but cloud budget exhausted/unknown; not escalating task={}",
                   task_name(parts_.task));
      return std::unexpected(local_error);
    }
  }
  spdlog::warn("local AI circuit open; temporarily escalating bulk task to cloud task={} routing_mode={}",
               task_name(parts_.task), mode_name(parts_.routing_mode));
  auto answer = call_cloud_with_model(request, escalation_model());
  if (answer) return answer;
  return std::unexpected(PipelineError::http("local AI unavailable (" + local_error.text() +
                                             "); cloud escalation also failed: " + answer.error().text()));
}

std::string RoutedLlmClient::escalation_model() const {
  const auto& cloud = *parts_.cloud_profile;
  if (cloud.small_model) {
    auto t = core::unicode::trim(*cloud.small_model);
    if (!t.empty()) return std::string(t);
  }
  return small_default_for(cloud.cloud_kind.value_or(core::CloudProvider::OpenAI));
}

std::string RoutedLlmClient::local_request_model() const {
  if (!parts_.target_cloud) return parts_.model;
  auto t = parts_.local_profile ? core::unicode::trim(parts_.local_profile->model) : std::string_view();
  return t.empty() ? std::string(kDefaultLocalModel) : std::string(t);
}

LlmResult<LlmResponse> RoutedLlmClient::call_local_fallback(const LlmRequest& request,
                                                            const std::string& cloud_context) {
  auto answer = call_local(request);
  if (answer) return answer;
  spdlog::warn("Local fallback failed after leaving cloud; surfacing both causes task={} cloud_context={} local_error={}",
               task_name(parts_.task), cloud_context, answer.error().text());
  return std::unexpected(
      PipelineError::http(cloud_context + "; local fallback also failed: " + answer.error().text()));
}

LlmResult<LlmResponse> RoutedLlmClient::call_cloud_with_model(const LlmRequest& request,
                                                              const std::optional<std::string>& model) {
  if (!parts_.cloud_profile)
    return std::unexpected(PipelineError::io_other("Cloud AI task requested but no cloud provider is configured"));
  if (!parts_.cloud_api_key || parts_.cloud_api_key->empty())
    return std::unexpected(PipelineError::io_other("Cloud AI task requested but no cloud API key is configured"));
  std::call_once(cloud_once_, [&] {
    const auto& p = *parts_.cloud_profile;
    cloud_client_ = std::make_shared<GenericLlmClient>(p.cloud_kind, p.local_kind, p.base_url, parts_.cloud_api_key,
                                                       sleeper_, clock_);
  });
  LlmRequest copy = request;
  copy.model = model.value_or(parts_.model);
  return cloud_client_->complete(std::move(copy));
}

LlmResult<LlmResponse> RoutedLlmClient::call_local(const LlmRequest& request) {
  if (!parts_.local_profile)
    return std::unexpected(PipelineError::io_other("Local AI task requested but no local provider is configured"));
  const bool llama = parts_.local_profile->local_kind == LocalProviderKind::LlamaCpp;
  if (llama && local_circuit::is_open(clock_))
    return std::unexpected(PipelineError::http(
        fmt::format("Local AI unavailable: llama.cpp sidecar unreachable (circuit open, retrying in {}s)",
                    std::max<std::int64_t>(0, circuit_seconds_left(clock_)))));

  auto client = local_slot_->get();
  std::optional<activity::ActivityGuard> active;
  admission::LocalPermit permit;
  bool thinking_off = request_hints::thinking_disabled();
  if (llama) {
    active.emplace(clock_);
    permit = admission::acquire_local_permit();
    thinking_off = thinking_off || local_thinking_disabled(parts_.task, core::env::read(kScreeningThinkingEnv));
  }
  LlmRequest req = request;
  req.model = local_request_model();

  // The call runs on its own thread so that the slot can be given back when it
  // overstays; the held-slot marker and the hints are set there.
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    std::optional<LlmResult<LlmResponse>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  const admission::LocalPermit* held = llama ? &permit : nullptr;
  const bool cache_off = request_hints::prompt_cache_disabled();
  std::thread([outcome, slot = local_slot_, client, req, held, thinking_off, cache_off, sleeper = &sleeper_] {
    std::optional<LlmResult<LlmResponse>> result;
    {
      admission::HeldPermitScope held_scope(held);
      {
        std::lock_guard lock(outcome->mu);
        outcome->started = true;  // `held` is not read after this point
      }
      outcome->cv.notify_all();
      std::optional<request_hints::ThinkingDisabledScope> no_thinking;
      if (thinking_off) no_thinking.emplace();
      std::optional<request_hints::PromptCacheDisabledScope> no_cache;
      if (cache_off) no_cache.emplace();
      auto answer = client->complete(req);
      if (!answer && is_cold_local_sidecar_error(answer.error())) {
        spdlog::warn("Local llama.cpp request hit a cold/respawning sidecar; retrying once after backoff error={}",
                     answer.error().text());
        sleeper->sleep_for(1500ms);
        answer = slot->get()->complete(req);
      }
      result = std::move(answer);
    }
    {
      std::lock_guard lock(outcome->mu);
      outcome->result = std::move(result);
      outcome->done = true;
    }
    outcome->cv.notify_all();
  }).detach();

  std::optional<LlmResult<LlmResponse>> result;
  {
    std::unique_lock lock(outcome->mu);
    outcome->cv.wait(lock, [&] { return outcome->started; });
    if (outcome->cv.wait_for(lock, kLocalAdmissionCeiling, [&] { return outcome->done; }))
      result = std::move(outcome->result);
  }
  if (!result)
    result = std::unexpected(PipelineError::io_other(fmt::format(
        "local LLM request exceeded the {}s admission ceiling — releasing slot", kLocalAdmissionCeiling.count())));

  if (llama) {
    auto& c = circuit();
    if (*result) {
      c.failures.store(0, std::memory_order_relaxed);
      c.open_until.store(0, std::memory_order_relaxed);
    } else if (is_cold_local_sidecar_error(result->error())) {
      const auto before = c.failures.fetch_add(1, std::memory_order_relaxed);
      if (before >= kFailuresBeforeOpening && !local_circuit::is_open(clock_)) {
        c.open_until.store(clock_.unix_seconds() + kCircuitCooldownSecs, std::memory_order_relaxed);
        spdlog::warn(
            "llama.cpp sidecar unreachable repeatedly — opening local AI circuit; local calls fail fast (bulk tasks "
            "escalate to cloud where routing permits) consecutive={} cooldown_secs={}",
            before + 1, kCircuitCooldownSecs);
      }
    }
  }
  return std::move(*result);
}

}  // namespace parvix::ai::llm
