#pragma once
// The generic client of the LLM gateway: runs one request against one
// configured back end, a cloud provider, the maker's proxy or a local model back
// end of the provider layer, with the model default, prefix folding, the local
// fallback for missing credentials and repeated attempts.
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "parvix/ai/llm_client.hpp"
#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/ai_routing.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai::llm {

inline constexpr std::string_view kDefaultRequestModel = "llama3.2";

// Cloud sends of one client that may run at once.
inline constexpr std::ptrdiff_t kCloudPermitsPerClient = 8;
using CloudPermits = std::counting_semaphore<kCloudPermitsPerClient>;

// The name of a local back end in responses, logs and messages: "Foundry Local",
// "Lemonade", "Ollama", "llama.cpp", "Embedded"; "unknown-local" for cloud kinds.
std::string_view local_display_name(LocalProviderKind kind);
// "OpenAI", "Azure OpenAI", "Google Gemini", "Anthropic", "Jorv AI".
std::string_view cloud_display_name(core::CloudProvider provider);

class GenericLlmClient final : public LlmClient {
 public:
  // `sleeper` serves every wait (between attempts, rate-limit pauses);
  // `clock` the breaker, the rate-limit snapshots and the back-off jitter.
  GenericLlmClient(std::optional<core::CloudProvider> cloud_provider, LocalProviderKind local_kind,
                   std::optional<std::string> base_url, std::optional<std::string> api_key,
                   core::Sleeper& sleeper = core::real_sleeper(), const core::Clock& clock = core::system_clock());

  LlmResult<LlmResponse> complete(LlmRequest request) override;
  // Only the routed client answers these for real; nobody asks a generic client.
  bool is_cloud_provider() const override { return cloud_provider_.has_value(); }
  bool should_enforce_cloud_budget() const override { return cloud_provider_.has_value(); }

  const std::optional<std::string>& base_url() const { return base_url_; }
  const std::optional<core::CloudProvider>& cloud_provider() const { return cloud_provider_; }
  LocalProviderKind local_kind() const { return local_kind_; }
  const std::shared_ptr<core::http::HttpClient>& http_client() const { return http_client_; }
  CloudPermits& cloud_permits() const { return *cloud_permits_; }
  const core::Clock& clock() const { return clock_; }
  core::Sleeper& sleeper() const { return sleeper_; }

 private:
  LlmResult<LlmResponse> dispatch(const LlmRequest& request, const std::string& model);
  LlmResult<LlmResponse> call_local(const LlmRequest& request, const std::string& model);
  LlmResult<LocalProviderPtr> get_or_init_local_provider(const LlmRequest& request, const std::string& model);

  // The cloud calls, each in a file of its own.
  LlmResult<LlmResponse> call_openai(const LlmRequest& request, const std::string& model, const std::string& api_key);
  LlmResult<LlmResponse> call_gemini(const LlmRequest& request, const std::string& model, const std::string& api_key);
  LlmResult<LlmResponse> call_anthropic(const LlmRequest& request, const std::string& model,
                                        const std::string& api_key);
  LlmResult<LlmResponse> call_jorv(const LlmRequest& request, const std::string& model);

  std::optional<std::string> base_url_;
  std::optional<std::string> api_key_;
  std::shared_ptr<core::http::HttpClient> http_client_;
  std::shared_ptr<CloudPermits> cloud_permits_;
  std::optional<core::CloudProvider> cloud_provider_;
  LocalProviderKind local_kind_;
  core::Sleeper& sleeper_;
  const core::Clock& clock_;
};

}  // namespace parvix::ai::llm
