#pragma once
// The cached gateway through which pipelines, agents and commands run a
// prompt: a response cache in `llm_cache`, the daily cloud budget, a call limit
// per gateway, the model's output-token limit, the execution guard and one AI
// call log row per model call, around one inner client.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/ai/llm_client.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::ai::llm {

struct LlmCallDiagnostics {
  std::string model;
  std::optional<std::string> provider;
  std::optional<std::uint32_t> tokens_prompt;
  std::optional<std::uint32_t> tokens_completion;
  std::uint32_t tokens_total = 0;
  std::uint64_t latency_ms = 0;
};

struct CachedLlmResult {
  std::string content;
  std::optional<LlmCallDiagnostics> diagnostics;
  bool from_cache = false;
};

// One call's inputs; `cacheable_prefix` and `json_mode` are set by call_inner's callers.
struct LlmCall {
  std::string cache_input;
  std::string task_type;
  std::string prompt;
  std::string prompt_version;
  std::string model;
  std::optional<std::string> system;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::uint32_t> max_retries;
  bool json_mode = false;
  std::optional<std::string> cacheable_prefix;
};

// The first 16 hex digits of SHA-256(cache_input 0 system 0 prompt), then
// ":task_type:p1:prompt_version:model".
std::string generate_cache_key(std::string_view cache_input, std::string_view task_type,
                               std::string_view prompt_version, std::string_view model,
                               const std::optional<std::string>& system, std::string_view prompt);

class CachedLlmGateway {
 public:
  CachedLlmGateway(std::string pipeline_id, LlmClientPtr client, std::optional<store::ValidatedStore> store,
                   std::uint32_t call_limit, const core::Clock& clock = core::system_clock(),
                   core::Sleeper& sleeper = core::real_sleeper());

  LlmResult<CachedLlmResult> call(LlmCall call);       // text answer, no cacheable prefix
  LlmResult<CachedLlmResult> call_json(LlmCall call);  // JSON answer, no cacheable prefix
  LlmResult<CachedLlmResult> call_inner(const LlmCall& call);

  std::optional<std::int64_t> project_id;
  bool bypass_cache = false;

  const std::string& pipeline_id() const { return pipeline_id_; }
  std::uint32_t calls_counted() const { return call_counter_->load(std::memory_order_relaxed); }
  std::uint32_t call_limit() const { return call_limit_; }
  const LlmClientPtr& client() const { return client_; }

 private:
  std::optional<std::string> cache_lookup(const std::string& key, const LlmCall& call) const;
  void cache_store(const std::string& key, const LlmCall& call, const std::string& content) const;

  std::string pipeline_id_;
  LlmClientPtr client_;
  std::shared_ptr<std::atomic<std::uint32_t>> call_counter_;
  std::optional<store::ValidatedStore> store_;
  std::uint32_t call_limit_;
  const core::Clock& clock_;
  core::Sleeper& sleeper_;
};

}  // namespace parvix::ai::llm
