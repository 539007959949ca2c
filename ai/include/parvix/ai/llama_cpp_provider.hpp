#pragma once
// The back end of the llama-server sidecar that the local runtime starts: chat,
// streamed chat and embeddings in the llama-server dialect of the
// OpenAI-compatible interface. Chat and embedding calls take an admission slot
// and every call counts as local activity for the idle watchdog.
#include <memory>
#include <string>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

class LlamaCppProvider final : public LocalProvider {
 public:
  // Base URL: the configuration's as written, else "http://127.0.0.1:8080" for
  // the LlamaCpp kind; InvalidConfig "No base URL for llama.cpp" for kinds
  // without a default. The API key is not used.
  static AiResult<std::unique_ptr<LlamaCppProvider>> create(LocalProviderConfig config);

  std::string name() const override { return "llama.cpp"; }
  AiResult<bool> health_check() override;
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;
  AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request) override;
  bool supports_embeddings() const override { return true; }

  const std::string& base_url() const { return base_url_; }

 private:
  LlamaCppProvider(std::string base_url, std::string model, std::shared_ptr<core::http::HttpClient> client)
      : base_url_(std::move(base_url)), model_(std::move(model)), client_(std::move(client)) {}
  std::string url(std::string_view path) const;
  AiResult<std::string> exchange(const core::http::Request& request);

  std::string base_url_;
  std::string model_;
  std::shared_ptr<core::http::HttpClient> client_;
};

}  // namespace parvix::ai
