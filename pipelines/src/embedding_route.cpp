// The embedding route of content vectors.
#include "parvix/pipelines/embedding_route.hpp"

#include "parvix/ai/embedded_provider.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::embedding_route {

using ai::LocalProviderKind;

EmbeddingRoute builtin_embedding_route() {
  return EmbeddingRoute{std::string(ai::kDefaultEmbeddedModel), std::nullopt, LocalProviderKind::Embedded};
}

std::optional<EmbeddingRoute> resolve_embedding_route(LocalProviderKind kind,
                                                      const std::optional<std::string>& base_url,
                                                      const std::optional<std::string>& model) {
  if (kind == LocalProviderKind::LlamaCpp) return builtin_embedding_route();
  const std::string trimmed = model ? std::string(core::unicode::trim(*model)) : std::string();
  if (!trimmed.empty()) {
    if (trimmed == ai::kDefaultEmbeddedModel) return builtin_embedding_route();
    return EmbeddingRoute{trimmed, base_url, kind};
  }
  switch (kind) {
    case LocalProviderKind::FoundryLocal:
    case LocalProviderKind::Lemonade:
    case LocalProviderKind::Ollama: return builtin_embedding_route();
    default: return std::nullopt;
  }
}

}  // namespace parvix::pipelines::embedding_route
