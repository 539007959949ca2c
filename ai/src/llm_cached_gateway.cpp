// The cached gateway: cache, budget, call limit, output-token limit, execution
// guard and the AI call log around one model call.
#include "parvix/ai/llm_cached_gateway.hpp"

#include <spdlog/spdlog.h>

#include "parvix/ai/llm_budget.hpp"
#include "parvix/ai/llm_output_limits.hpp"
#include "parvix/core/hash.hpp"
#include "parvix/store/repo_ai_usage.hpp"

namespace parvix::ai::llm {

namespace {

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::int64_t output_tokens(const LlmResponse& r) {
  const std::int64_t completion = r.completion_tokens.value_or(0);
  if (completion != 0 || r.total_tokens == 0) return completion;
  const std::int64_t input = r.prompt_tokens.value_or(0);
  return input > r.total_tokens ? 0 : r.total_tokens - input;
}

}  // namespace

std::string generate_cache_key(std::string_view cache_input, std::string_view task_type,
                               std::string_view prompt_version, std::string_view model,
                               const std::optional<std::string>& system, std::string_view prompt) {
  std::string data;
  data.reserve(cache_input.size() + prompt.size() + (system ? system->size() : 0) + 2);
  data.append(cache_input);
  data.push_back('\0');
  if (system) data.append(*system);
  data.push_back('\0');
  data.append(prompt);
  auto hex = core::sha256_hex(data).substr(0, 16);
  return hex + ":" + std::string(task_type) + ":p1:" + std::string(prompt_version) + ":" + std::string(model);
}

CachedLlmGateway::CachedLlmGateway(std::string pipeline_id, LlmClientPtr client,
                                   std::optional<store::ValidatedStore> store, std::uint32_t call_limit,
                                   const core::Clock& clock, core::Sleeper& sleeper)
    : pipeline_id_(std::move(pipeline_id)),
      client_(std::move(client)),
      call_counter_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      store_(std::move(store)),
      call_limit_(call_limit),
      clock_(clock),
      sleeper_(sleeper) {}

LlmResult<CachedLlmResult> CachedLlmGateway::call(LlmCall c) {
  c.json_mode = false;
  c.cacheable_prefix.reset();
  return call_inner(c);
}

LlmResult<CachedLlmResult> CachedLlmGateway::call_json(LlmCall c) {
  c.json_mode = true;
  c.cacheable_prefix.reset();
  return call_inner(c);
}

std::optional<std::string> CachedLlmGateway::cache_lookup(const std::string& key, const LlmCall& c) const {
  if (bypass_cache) {
    spdlog::debug("LLM cache lookup skipped (bypass_cache enabled) pipeline={} task_type={}", pipeline_id_,
                  c.task_type);
    return std::nullopt;
  }
  auto conn = store_->acquire();
  if (!conn) {
    spdlog::warn("LLM cache lookup failed, proceeding without cache error={}", conn.error().text());
    return std::nullopt;
  }
  auto row = (*conn)->query_optional<std::string>("SELECT response_content FROM llm_cache WHERE cache_key = ?", key);
  if (!row) {
    spdlog::warn("LLM cache lookup failed, proceeding without cache error={}", row.error().text());
    return std::nullopt;
  }
  if (*row) spdlog::debug("LLM cache hit pipeline={} task_type={}", pipeline_id_, c.task_type);
  return std::move(*row);
}

void CachedLlmGateway::cache_store(const std::string& key, const LlmCall& c, const std::string& content) const {
  auto conn = store_->acquire();
  auto written = conn ? (*conn)->execute(
                            "INSERT OR REPLACE INTO llm_cache (cache_key, task_type, model_id, prompt_version, "
                            "response_content, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                            key, c.task_type, c.model, c.prompt_version, content, clock_.unix_seconds())
                      : store::StoreResult<std::int64_t>(std::unexpected(conn.error()));
  if (!written) spdlog::warn("Failed to write LLM cache error={}", written.error().text());
}

LlmResult<CachedLlmResult> CachedLlmGateway::call_inner(const LlmCall& c) {
  const auto key = generate_cache_key(c.cache_input, c.task_type, c.prompt_version, c.model, c.system, c.prompt);
  if (store_)
    if (auto cached = cache_lookup(key, c)) return CachedLlmResult{std::move(*cached), std::nullopt, true};

  if (store_ && client_->should_enforce_cloud_budget()) PARVIX_TRY(enforce_cloud_daily_token_budget(*store_, pipeline_id_));

  const auto used = call_counter_->fetch_add(1, std::memory_order_relaxed);
  if (used >= call_limit_) {
    spdlog::warn("LLM budget exhausted pipeline={} budget_used={} max_budget={}", pipeline_id_, used, call_limit_);
    return std::unexpected(PipelineError::io_other("LLM budget exhausted"));
  }
  const auto counted = call_counter_->load(std::memory_order_relaxed);
  spdlog::info("Making LLM call pipeline={} task_type={} model_id={} budget_remaining={}", pipeline_id_, c.task_type,
               c.model, counted > call_limit_ ? 0 : call_limit_ - counted);

  const auto max_tokens = resolve_max_tokens(c.model, c.max_tokens);
  // Held until the call, its log row and its cache write are done, on every path.
  auto guard = acquire_llm_execution_guard(pipeline_id_, client_->is_cloud_provider(), sleeper_);

  LlmRequest request;
  request.prompt = c.prompt;
  request.system = c.system;
  request.cacheable_prefix = c.cacheable_prefix;
  request.timeout_secs = c.timeout_secs;
  request.max_retries = c.max_retries;
  request.json_mode = c.json_mode;
  request.model = c.model;
  request.max_tokens = max_tokens;
  request.temperature = c.temperature.value_or(0.0f);

  const auto started = clock_.steady_now();
  auto answer = client_->complete(std::move(request));
  const auto latency_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now() - started).count()));

  if (!answer) {
    if (store_) {
      store::AiCallRecord row;
      row.call_source = c.task_type;
      row.model_id = c.model;
      row.success = false;
      row.latency_ms = static_cast<std::int64_t>(latency_ms);
      row.error_message = answer.error().text();
      (void)store::log_ai_call_v2(*store_, row);
    }
    return std::unexpected(std::move(answer).error());
  }

  const LlmResponse& r = *answer;
  spdlog::info(
      "LLM call completed pipeline={} task_type={} model={} provider={} json_mode={} max_tokens={} prompt_chars={} "
      "response_chars={} tokens_total={} tokens_prompt={} tokens_completion={} latency_ms={}",
      pipeline_id_, c.task_type, r.model, r.provider.value_or("unknown"), c.json_mode, max_tokens.value_or(0),
      char_count(c.prompt), char_count(r.text), r.total_tokens, r.prompt_tokens.value_or(0),
      r.completion_tokens.value_or(0), latency_ms);

  if (store_) {
    store::AiCallRecord row;
    row.call_source = c.task_type;
    row.model_id = r.model;
    row.provider = r.provider;
    row.tokens_input = r.prompt_tokens.value_or(0);
    row.tokens_output = output_tokens(r);
    row.success = true;
    row.latency_ms = static_cast<std::int64_t>(latency_ms);
    row.project_id = project_id;
    (void)store::log_ai_call_v2(*store_, row);
    cache_store(key, c, r.text);
  }

  LlmCallDiagnostics diagnostics{r.model, r.provider, r.prompt_tokens, r.completion_tokens, r.total_tokens, latency_ms};
  return CachedLlmResult{r.text, std::move(diagnostics), false};
}

}  // namespace parvix::ai::llm
