#pragma once
// Which embedder turns knowledge-base text into vectors: the built-in model, or
// the provider of the local or cloud profile that the AI configuration's
// embeddings source names. Every failure falls back to the built-in choice.
#include <optional>
#include <string>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/ai_config.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::kb {

inline constexpr std::string_view kDefaultCloudEmbeddingsModel = "text-embedding-3-small";
inline constexpr std::uint64_t kEmbedderConnectTimeoutSecs = 5;
inline constexpr std::uint64_t kEmbedderRequestTimeoutSecs = 120;

// The built-in in-process model (no data), or a configured provider with its model.
struct EmbedderChoice {
  struct Configured {
    std::string model;
    ai::LocalProviderPtr provider;
    std::optional<core::AiProvider> provider_kind;  // the profile's provider
  };
  std::optional<Configured> configured;  // none: the built-in choice

  static EmbedderChoice built_in() { return {}; }
  bool is_built_in() const { return !configured.has_value(); }
};

// The profile that serves a source: the configuration's side profile, else the
// whole configuration when its own provider is of that side; none for "built_in".
std::optional<core::AiProviderProfile> embedding_profile_for_source(const core::AiProviderConfig& config,
                                                                    core::EmbeddingsSource source);

// The profile's embeddings model when not blank (untrimmed), else
// "text-embedding-3-small" for a cloud OpenAI or Azure profile, else none.
std::optional<std::string> embedding_model_for_source(const core::AiProviderProfile& profile,
                                                      core::EmbeddingsSource source);

// The embeddings base URL: Azure's embeddings deployment URL, else the
// profile's effective base URL.
std::optional<std::string> embedding_base_url_for_profile(const core::AiProviderProfile& profile);

// The AI configuration's mapping to the back-end kinds, one to one.
ai::LocalProviderKind provider_kind_for(core::AiProvider provider);

// Reads ai_config.json afresh and the settings' API key when a cloud route needs it.
EmbedderChoice resolve_kb_embedder(const store::ValidatedStore& store);

}  // namespace parvix::pipelines::kb
