// The process-wide map of model output-token limits and the request's limit.
#include "parvix/ai/llm_output_limits.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "parvix/ai/provider_config.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::llm {

namespace {

struct LimitMap {
  std::mutex mu;
  std::unordered_map<std::string, std::uint32_t> limits;
};

LimitMap& limit_map() {
  static LimitMap map;
  return map;
}

std::string normalized_id(std::string_view model_id) {
  return core::unicode::ascii_lower(core::unicode::trim(model_id));
}

}  // namespace

std::uint32_t supported_output_limit(std::string_view model_id) {
  const std::string key = normalized_id(model_id);
  {
    auto& map = limit_map();
    std::lock_guard lock(map.mu);
    if (auto it = map.limits.find(key); it != map.limits.end()) return it->second;
  }
  // The provider layer's rule already scans for the first "<digits>k" marker
  // that fits 32 bits before it falls back to the model family.
  const std::uint32_t limit = std::min(provider_defaults::model_output_token_limit(model_id), kOutputTokenCeiling);
  cache_model_max_tokens(model_id, limit);
  spdlog::debug("Resolved model output-token limit model_id={} supported_output={}", model_id, limit);
  return limit;
}

std::optional<std::uint32_t> resolve_max_tokens(std::string_view model_id, std::optional<std::uint32_t> requested) {
  const std::uint32_t supported = supported_output_limit(model_id);
  if (!requested) return supported;
  if (*requested == 0) return std::nullopt;
  return std::min(*requested, supported);
}

void cache_model_max_tokens(std::string_view model_id, std::uint32_t limit) {
  if (limit == 0) return;
  auto& map = limit_map();
  std::lock_guard lock(map.mu);
  map.limits[normalized_id(model_id)] = std::min(limit, kOutputTokenCeiling);
}

}  // namespace parvix::ai::llm
