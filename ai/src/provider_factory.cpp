// Building model back ends from their configuration.
#include "parvix/ai/provider_factory.hpp"

#include "parvix/ai/cloud_provider.hpp"
#include "parvix/ai/embedded_provider.hpp"
#include "parvix/ai/jorv_provider.hpp"
#include "parvix/ai/llama_cpp_provider.hpp"
#include "parvix/ai/ollama_provider.hpp"
#include "parvix/ai/openai_compatible_provider.hpp"

namespace parvix::ai {

namespace {

template <class T>
AiResult<std::unique_ptr<LocalProvider>> owned(AiResult<std::unique_ptr<T>> built) {
  if (!built) return fail(std::move(built.error()));
  return std::unique_ptr<LocalProvider>(std::move(*built));
}

bool is_default_embedded_model(const std::string& model) {
  return model.empty() || model == "bge-small-en-v1.5" || model == "BAAI/bge-small-en-v1.5";
}

}  // namespace

AiResult<std::unique_ptr<LocalProvider>> create_provider(LocalProviderConfig config) {
  if (!config.is_cloud) {
    if (auto valid = config.validate_base_url(); !valid) return fail(LocalAiError::invalid_config(valid.error()));
  }
  switch (config.kind) {
    case LocalProviderKind::FoundryLocal: return owned(FoundryHttpProvider::create(std::move(config)));
    case LocalProviderKind::Lemonade: return owned(LemonadeProvider::create(std::move(config)));
    case LocalProviderKind::Ollama: return owned(OllamaProvider::create(std::move(config)));
    case LocalProviderKind::LlamaCpp: return owned(LlamaCppProvider::create(std::move(config)));
    case LocalProviderKind::Anthropic:
    case LocalProviderKind::OpenAi:
    case LocalProviderKind::GoogleGemini:
    case LocalProviderKind::AzureOpenAi: return owned(CloudProvider::create(std::move(config)));
    case LocalProviderKind::Jorv: return owned(JorvProvider::create(std::move(config)));
    case LocalProviderKind::Embedded: return owned(EmbeddedProvider::create(config));
  }
  return fail(LocalAiError::invalid_config("Unknown provider kind"));
}

AiResult<LocalProviderPtr> create_shared_provider(LocalProviderConfig config) {
  if (config.kind == LocalProviderKind::Embedded && is_default_embedded_model(config.model)) {
    auto singleton = PARVIX_TRY(EmbeddedProvider::get_singleton());
    return LocalProviderPtr(std::move(singleton));
  }
  auto built = PARVIX_TRY(create_provider(std::move(config)));
  return LocalProviderPtr(std::move(built));
}

}  // namespace parvix::ai
