#pragma once
// The back ends of the local OpenAI-compatible servers, AMD Lemonade and
// Foundry Local: the provider-neutral records go to "/chat/completions",
// "/embeddings" and "/models" as they are, and come back the same way.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

// The message an OpenAI-style error object in a body carries: "message (type)",
// either alone, or none.
std::optional<std::string> extract_error_message(std::string_view body);

// Names and log texts of one server family.
struct OpenAiCompatibleNames {
  std::string_view name;         // "Lemonade"
  std::string_view span_prefix;  // "lemonade"
  std::string_view log_label;    // "Lemonade" in "Lemonade chat completion URL: {}"
};

class OpenAiCompatibleProvider : public LocalProvider {
 public:
  std::string name() const override { return std::string(names_.name); }
  AiResult<bool> health_check() override;
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;
  AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request) override;
  bool supports_embeddings() const override { return true; }

  const std::string& base_url() const { return base_url_; }

 protected:
  OpenAiCompatibleProvider(OpenAiCompatibleNames names, std::string base_url, std::string model,
                           std::shared_ptr<core::http::HttpClient> client)
      : names_(names), base_url_(std::move(base_url)), model_(std::move(model)), client_(std::move(client)) {}

 private:
  std::string url(std::string_view path) const;
  // Sends and reads a non-streamed exchange: the body text of a 2xx answer
  // without an error object, else the error.
  AiResult<std::string> exchange(const core::http::Request& request, int& status);

  OpenAiCompatibleNames names_;
  std::string base_url_;
  std::string model_;
  std::shared_ptr<core::http::HttpClient> client_;
};

class LemonadeProvider final : public OpenAiCompatibleProvider {
 public:
  // Base URL: the configuration's as written, else the kind's default
  // ("No base URL for Lemonade" for kinds without one).
  static AiResult<std::unique_ptr<LemonadeProvider>> create(LocalProviderConfig config);

 private:
  using OpenAiCompatibleProvider::OpenAiCompatibleProvider;
};

inline constexpr std::string_view kFoundryBaseUrlEnv = "PARVIX_FOUNDRY_BASE_URL";
inline constexpr std::string_view kFoundryDefaultBaseUrl = "http://127.0.0.1:5273/v1";

// The Foundry Local service's base URL: PARVIX_FOUNDRY_BASE_URL, else the
// configured one, else the default; trimmed, trailing "/" removed, and "/v1"
// appended unless it ends in "/v1" or "/openai" or holds "/api/".
std::string foundry_http_base_url(const std::optional<std::string>& configured);

class FoundryHttpProvider final : public OpenAiCompatibleProvider {
 public:
  // Never goes through a proxy.
  static AiResult<std::unique_ptr<FoundryHttpProvider>> create(LocalProviderConfig config);

 private:
  using OpenAiCompatibleProvider::OpenAiCompatibleProvider;
};

}  // namespace parvix::ai
