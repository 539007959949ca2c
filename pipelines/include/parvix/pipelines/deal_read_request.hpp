#pragma once
// The one model request of a deal read: which model serves it, how the prompt's
// two texts are laid out for the serving provider, and the call itself with
// its prompt-cache choice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/types.hpp"

namespace parvix::pipelines::deal_read {

// Provider display names that get their own layout (exact, case-sensitive).
inline constexpr std::string_view kJorvProviderName = "Jorv AI";
inline constexpr std::string_view kAnthropicProviderName = "Anthropic";

// Output limits of the two callers.
inline constexpr std::uint32_t kAnalystMaxTokens = 48000;
inline constexpr std::uint32_t kDemoMaxTokens = 16000;

// PARVIX_DEAL_READ_MODEL, else the configured override, else the proxy's
// analyst job or Anthropic's read model; empty: the provider's own model.
std::string read_model(std::string_view provider_name, const std::optional<std::string>& configured_override);

// The request on `model`. For the proxy and Anthropic the system text travels
// as the cacheable prefix; every other provider gets it in its system message.
ai::ChatCompletionRequest analyst_request(std::string_view provider_name, std::string model, std::string system_text,
                                          std::string user_text, std::uint32_t max_tokens);

// PARVIX_DEAL_READ_PROMPT_CACHE: off unless exactly "1", "on" or "true".
bool read_prompt_cache_enabled();
// PARVIX_DEAL_READ_JORV_ANALYST: on unless exactly "0", "off" or "false".
bool jorv_analyst_route_enabled();

// Sends one read through the provider. With `prompt_cache` false the call
// carries no cache marks; the prompt itself is sent whole either way. A
// request whose system text rides as a cacheable prefix is refused before
// sending when the provider does not take such a prefix, so a read never runs
// without its record.
ai::AiResult<ai::ChatCompletionResponse> send_read(ai::LocalProvider& provider, ai::ChatCompletionRequest request,
                                                   bool prompt_cache);

}  // namespace parvix::pipelines::deal_read
