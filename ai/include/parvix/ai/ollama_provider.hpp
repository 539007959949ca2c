#pragma once
// The back end of a local Ollama server, through Ollama's own REST interface:
// chat on "/api/chat" (streamed as newline-delimited JSON), embeddings on
// "/api/embed", the installed models and the health probe on "/api/tags".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

// Where users get Ollama; named in the not-installed message.
inline constexpr std::string_view kOllamaDownloadUrl = "https://ollama.com/download";

// The default local address of a kind's server, none for kinds without one.
std::optional<std::string> default_local_base_url(LocalProviderKind kind);

// One element of the "models" array of "/api/tags" as the model catalog reads it.
struct OllamaTagEntry {
  std::string name;
  std::optional<std::uint64_t> size;

  static constexpr std::string_view json_name = "OllamaTagEntry";
  void read_json(core::json::ObjectReader& r);
  bool operator==(const OllamaTagEntry&) const = default;
};

// The "/api/tags" reply as the catalog reads it.
struct OllamaTagsResponse {
  std::vector<OllamaTagEntry> models;

  static constexpr std::string_view json_name = "OllamaTagsResponse";
  void read_json(core::json::ObjectReader& r);
};

// The installed size of `name`: an exact match, else the first installed name
// that equals it ignoring ASCII case or begins with it (lower-cased). No tag is
// ever added to the name.
std::optional<std::uint64_t> match_downloaded_size(std::string_view name,
                                                   const std::map<std::string, std::uint64_t>& installed);

class OllamaProvider final : public LocalProvider {
 public:
  // `InvalidConfig` "No base URL for Ollama" for a kind without a default
  // address and no base URL; `Connection` when no client is built.
  static AiResult<std::unique_ptr<OllamaProvider>> create(LocalProviderConfig config,
                                                          const core::Clock& clock = core::system_clock());

  std::string name() const override { return "Ollama"; }
  AiResult<bool> health_check() override;
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;
  AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request) override;
  bool supports_embeddings() const override { return true; }

  // Role and content of each message, in order; names are never sent.
  static std::vector<std::pair<std::string, std::string>> to_ollama_messages(const std::vector<ChatMessage>& messages);

 private:
  OllamaProvider(std::string base_url, std::string model, std::shared_ptr<core::http::HttpClient> client,
                 const core::Clock& clock)
      : base_url_(std::move(base_url)), model_(std::move(model)), client_(std::move(client)), clock_(clock) {}
  std::string url(std::string_view path) const;
  std::string chat_body(const ChatCompletionRequest& request, bool stream) const;

  std::string base_url_;
  std::string model_;
  std::shared_ptr<core::http::HttpClient> client_;
  const core::Clock& clock_;
};

}  // namespace parvix::ai
