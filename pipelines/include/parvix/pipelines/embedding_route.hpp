#pragma once
// Which embedder serves content vectors for a provider kind, model and base URL.
#include <optional>
#include <string>

#include "parvix/ai/provider_config.hpp"

namespace parvix::pipelines::embedding_route {

struct EmbeddingRoute {
  std::string model;                    // trimmed
  std::optional<std::string> base_url;  // as given
  ai::LocalProviderKind provider = ai::LocalProviderKind::Embedded;

  bool operator==(const EmbeddingRoute&) const = default;
};

// The in-process model: "BAAI/bge-small-en-v1.5", no URL, kind embedded.
EmbeddingRoute builtin_embedding_route();

// llama.cpp and the built-in model's own name always take the built-in route;
// another named model is routed to its kind and URL; without a model the local
// servers take the built-in route and the other kinds none (the caller chooses).
std::optional<EmbeddingRoute> resolve_embedding_route(ai::LocalProviderKind kind,
                                                      const std::optional<std::string>& base_url,
                                                      const std::optional<std::string>& model);

}  // namespace parvix::pipelines::embedding_route
