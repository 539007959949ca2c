#pragma once
// The one send routine of every cloud call of the LLM gateway: per-client send
// slots, a proactive pause when the provider said its rate-limit window is used
// up, a circuit breaker per provider and credential, retries of network
// failures, 429s and 5xx with waits from the provider's headers or a back-off,
// and exhausted quotas recognised in a 429 body. Beside it the small helpers the
// cloud calls share: request repairs after a 400, limits parsed from error
// texts, log truncation and a JSON field reader.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvix/ai/llm_client.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai::llm {

class GenericLlmClient;

// Provider label, ":" and the SipHash-1-3 (zero keys) of the credential and a
// 0xFF byte in lower-case hex; the credential itself is never kept.
std::string bucket_key(std::string_view label, std::string_view credential);

struct RateLimitSnapshot {
  std::optional<std::uint64_t> requests_remaining;
  std::optional<std::uint64_t> tokens_remaining;
  std::chrono::steady_clock::time_point recorded_at;
  std::optional<std::chrono::system_clock::time_point> requests_reset_at;
  std::optional<std::chrono::system_clock::time_point> tokens_reset_at;
};

struct BreakerState {
  std::chrono::milliseconds remaining;
  bool quota_exhausted = false;
};

// Opens (or extends, never shortens) the breaker of a bucket; the quota flag,
// once set, stays until the entry expires.
void breaker_open(std::string_view key, std::chrono::milliseconds duration, bool quota, const core::Clock& clock);
// The open breaker's remaining time and flag; an expired entry is removed.
std::optional<BreakerState> breaker_check(std::string_view key, const core::Clock& clock);

void record_rate_limit_snapshot(std::string_view key, const core::http::Headers& headers, const core::Clock& clock);
std::optional<RateLimitSnapshot> snapshot_for(std::string_view key);
std::optional<std::chrono::milliseconds> proactive_delay_for(const RateLimitSnapshot& snapshot,
                                                             const core::Clock& clock);
// Waits once when the bucket's snapshot says the window is used up.
void proactive_throttle(std::string_view label, std::string_view key, const core::Clock& clock,
                        core::Sleeper& sleeper);

// The longest wait the headers ask for (each capped at 60 s), or none.
std::optional<std::chrono::milliseconds> compute_retry_delay(const core::http::Headers& headers,
                                                             const core::Clock& clock);
std::optional<std::chrono::milliseconds> parse_gemini_retry_info(std::string_view body);
// "1m30s", "1.5s", "250ms", "6m0s"; none for anything else.
std::optional<std::chrono::nanoseconds> parse_go_duration(std::string_view text);
std::optional<std::uint64_t> read_u64_header(const core::http::Headers& headers, std::string_view name);
// About 500, 1000, 2000 … 30000 ms, up to an eighth longer (jitter from the wall clock).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt, const core::Clock& clock);
// True when a 429 body says the quota or credits ran out.
bool classify_429_body(std::string_view body);

// Removes the top-level parameters an error text calls unsupported; their names.
std::vector<std::string> strip_unsupported_params(nlohmann::json& body, std::string_view error_text);
// Lowers "max_tokens"/"max_completion_tokens" to a limit the error text names
// and remembers it for the model; true when one was lowered.
bool clamp_max_tokens_on_limit_error(nlohmann::json& body, std::string_view error_text, std::string_view model);
std::optional<std::uint32_t> parse_max_output_limit_from_error(std::string_view error_text);

// At most `limit` bytes of whole UTF-8 characters, then "..." when cut.
std::string truncate_for_log(std::string_view text, std::size_t limit);
// The text member `key` of a JSON object body.
std::optional<std::string> json_field(std::string_view body, std::string_view key);

// What one cloud call hands the send routine.
struct CloudSend {
  std::string_view label;   // "openai", "azure", "gemini", "anthropic", "jorv"
  std::string bucket;       // bucket_key of the label and the credential
  std::uint32_t repeats = 2;
  // Builds a fresh request for every attempt.
  std::function<core::http::Request()> make_request;
  // A 2xx body is handed to this piece by piece instead of being collected.
  const core::http::StreamHandler* stream = nullptr;
  // Set when such a 2xx body broke off while being read.
  std::string* stream_read_error = nullptr;
};

// Sends with slots, throttle, breaker and retries; the last response whatever
// its status, or the failure.
LlmResult<core::http::Response> cloud_send_with_retry(const GenericLlmClient& client, const CloudSend& send);

}  // namespace parvix::ai::llm
