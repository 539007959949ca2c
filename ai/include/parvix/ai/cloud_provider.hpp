#pragma once
// The back end of the cloud model services reached with the user's own API key:
// OpenAI, Azure OpenAI and Google Gemini through the OpenAI chat-completions
// interface, Anthropic through its Messages interface. One request per call,
// no retries, no streaming; every failure of a call is a Provider error named
// after the service.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

// The service's default base URL; none (empty) for Azure OpenAI, whose
// deployment URL must be configured.
std::string default_base_url_for(LocalProviderKind kind);

// The HTTP client error's text followed by the texts of its causes, ": " between.
std::string format_error_chain(const core::http::HttpError& error);

class CloudProvider final : public LocalProvider {
 public:
  // Fails with InvalidConfig without an API key, with an Anthropic key that
  // cannot be a header value, or when the key would travel over plain http to
  // a host that is not loopback; with Provider("cloud") when no client is built.
  static AiResult<std::unique_ptr<CloudProvider>> create(LocalProviderConfig config);

  std::string name() const override;
  AiResult<bool> health_check() override;
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;
  AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request) override;
  bool supports_embeddings() const override;

  LocalProviderKind kind() const { return kind_; }
  const std::string& base_url() const { return base_url_; }
  const std::string& model() const { return model_; }
  const core::http::HttpClient& client() const { return *client_; }

  // The model a request goes to: its own, else the provider's.
  std::string model_for(const ChatCompletionRequest& request) const;

 private:
  CloudProvider(LocalProviderKind kind, std::string base_url, std::string model, std::string api_key,
                std::shared_ptr<core::http::HttpClient> client);
  AiResult<ChatCompletionResponse> openai_chat(const ChatCompletionRequest& request);
  // Bearer (and Azure's "api-key" when asked) on an OpenAI-style request.
  void authorise(core::http::Request& request, bool with_azure_key) const;
  LocalAiError failure(std::string message) const;

  LocalProviderKind kind_;
  std::string base_url_;
  std::string model_;
  std::string api_key_;
  std::shared_ptr<core::http::HttpClient> client_;
};

// Whether the service takes no temperature for this model.
bool model_rejects_temperature(std::string_view model);

// --- The Anthropic Messages adapter.

// At most two system blocks: the cacheable prefix, then the system text, the
// first of them marked for caching when caching is allowed.
nlohmann::json anthropic_system_blocks(const std::optional<std::string>& cacheable_prefix,
                                       const std::optional<std::string>& system_text, bool caching_allowed);
// The answer text: the "text" of every content block that is not of another type, joined.
std::string anthropic_text(const nlohmann::json& reply);
// The Messages request body for `request` sent to `model`.
nlohmann::json anthropic_request_body(const ChatCompletionRequest& request, const std::string& model);
// Chat with Anthropic through the provider's client.
AiResult<ChatCompletionResponse> chat_completions_anthropic_native(const CloudProvider& provider,
                                                                   const ChatCompletionRequest& request);

}  // namespace parvix::ai
