// Cloud calls of the generic client whose wire code has not landed yet: each
// answers with an explicit failure, which the callers handle like any failed call.
#include "parvix/ai/llm_generic_client.hpp"

#include <fmt/format.h>

namespace parvix::ai::llm {

namespace {

PipelineError not_available(core::CloudProvider provider) {
  return PipelineError::http(fmt::format("{} calls are not available in this build", cloud_display_name(provider)));
}

}  // namespace

LlmResult<LlmResponse> GenericLlmClient::call_openai(const LlmRequest&, const std::string&, const std::string&) {
  return std::unexpected(not_available(cloud_provider_.value_or(core::CloudProvider::OpenAI)));
}

LlmResult<LlmResponse> GenericLlmClient::call_gemini(const LlmRequest&, const std::string&, const std::string&) {
  return std::unexpected(not_available(core::CloudProvider::GoogleGemini));
}

LlmResult<LlmResponse> GenericLlmClient::call_anthropic(const LlmRequest&, const std::string&, const std::string&) {
  return std::unexpected(not_available(core::CloudProvider::Anthropic));
}

LlmResult<LlmResponse> GenericLlmClient::call_jorv(const LlmRequest&, const std::string&) {
  return std::unexpected(not_available(core::CloudProvider::Jorv));
}

}  // namespace parvix::ai::llm
