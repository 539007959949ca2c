#pragma once
// The AI fields of a pipeline run's options from the AI configuration: the
// route of the bulk-extraction task and the embeddings route.
#include <cstdint>
#include <optional>
#include <string>

#include "parvix/ai/provider_config.hpp"
#include "parvix/core/ai_config.hpp"
#include "parvix/pipelines/types.hpp"

namespace parvix::daemon {

struct LocalAiSettings {
  std::optional<std::uint64_t> timeout_secs;
  std::string model;
  std::optional<std::string> base_url;
  std::optional<std::string> embeddings_model;
  std::optional<std::string> embeddings_base_url;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> max_retries;
  ai::LocalProviderKind provider_kind = ai::LocalProviderKind::LlamaCpp;
  std::optional<ai::LocalProviderKind> embeddings_kind;
};

// None when the configuration routes the bulk-extraction task nowhere.
std::optional<LocalAiSettings> map_local_ai_settings(const core::AiProviderConfig& config, bool cloud_key_present);
// Writes the ten AI fields and the API key (an absent key clears one) when
// mapped; otherwise only sets a given key.
void apply_ai_settings(pipelines::RunOpts& opts, std::optional<LocalAiSettings> settings,
                       std::optional<std::string> api_key);

}  // namespace parvix::daemon
