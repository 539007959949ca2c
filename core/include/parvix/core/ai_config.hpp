#pragma once
// The AI settings record: which model back end serves a call, with which model,
// URL and limits, and how the router splits tasks between its local and cloud
// sides. Stored as ai_config.json in the application data folder, read by both
// programs at each use.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/ai_routing.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core {

// Model back ends: the first five run on this machine, the last five are cloud
// services.
enum class AiProvider : std::uint8_t {
  AmdLemonade,
  Ollama,
  FoundryLocal,
  LlamaCpp,
  Embedded,
  AzureOpenAi,
  OpenAi,
  GoogleGemini,
  Anthropic,
  Jorv,
};

bool is_local_provider(AiProvider p);
bool is_cloud_provider(AiProvider p);

inline constexpr std::string_view kAmdLemonadeDefaultBaseUrl = "http://localhost:13305/api/v1";
inline constexpr std::string_view kOllamaDefaultBaseUrl = "http://localhost:11434";
inline constexpr std::string_view kOpenAiDefaultBaseUrl = "https://api.openai.com/v1";
inline constexpr std::string_view kAnthropicDefaultBaseUrl = "https://api.anthropic.com/v1";
inline constexpr std::string_view kAzureDefaultDeployment = "default";
inline constexpr std::string_view kAzureDefaultApiVersion = "2024-02-01";

struct AiProviderConfig;

// The back end of one side of the router.
struct AiProviderProfile {
  std::optional<AiProvider> provider;
  std::optional<std::string> model_name;
  std::optional<std::string> small_model_name;
  std::optional<std::string> base_url;
  std::optional<std::string> embeddings_model;
  std::optional<std::string> deployment_name;
  std::optional<std::string> embeddings_deployment_name;
  std::optional<std::string> api_version;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> max_retries;

  // The profile made of a configuration's top-level fields; `small_model_name`
  // stays absent and the configuration's own side profiles are not looked at.
  static AiProviderProfile from_config(const AiProviderConfig& config);

  // The chat base URL actually used (same rules as the configuration's).
  std::optional<std::string> effective_base_url() const;

  static constexpr std::string_view json_name = "AiProviderProfile";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const AiProviderProfile&) const = default;
};

// The whole AI settings record. Every field is optional; the all-absent record
// is the default.
struct AiProviderConfig {
  std::optional<AiProvider> provider;
  std::optional<std::string> model_name;
  std::optional<std::string> base_url;
  std::optional<std::string> embeddings_model;
  std::optional<bool> local_dense_embeddings_enabled;
  std::optional<std::uint32_t> local_dense_embedding_dim;
  std::optional<std::string> deployment_name;
  std::optional<std::string> embeddings_deployment_name;
  std::optional<std::string> api_version;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> max_retries;
  std::optional<std::string> extraction_engine;
  std::optional<bool> aggressive_signals;
  std::optional<std::string> industry_profile;
  std::optional<AiRoutingMode> routing_mode;
  std::optional<AiProviderProfile> local_provider;
  std::optional<AiProviderProfile> cloud_provider;
  std::vector<AiTaskRouteOverride> task_overrides;
  std::optional<TierPreset> tier_preset;
  std::optional<EmailSourcePolicy> email_source_policy;
  std::optional<EmbeddingsSource> embeddings_source;
  std::optional<std::string> verdict_model_override;

  // The chat base URL actually used: the Azure deployment URL for Azure OpenAI,
  // else `base_url` as given, else the provider's default, else none.
  std::optional<std::string> effective_base_url() const;
  // The embeddings URL: the Azure embeddings deployment URL for Azure OpenAI,
  // else exactly the chat base URL.
  std::optional<std::string> effective_embeddings_url() const;

  static constexpr std::string_view json_name = "AiProviderConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const AiProviderConfig&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::config {

inline constexpr std::string_view kAiConfigFileName = "ai_config.json";

// Reads ai_config.json from the application data folder; never fails. A missing
// file gives the all-absent record. A file that is present but does not read
// also gives the all-absent record, after a warning and after its text has been
// kept beside it as "ai_config.json.unreadable-<unix seconds>" (mode 0600; an
// identical copy already kept is not made twice), so no later save loses it.
AiProviderConfig load_ai_config(const Clock& clock = system_clock());

}  // namespace parvix::core::config

namespace parvix::core::json {

template <>
struct EnumTable<AiProvider> {
  static constexpr std::string_view name = "AiProvider";
  static constexpr std::array<EnumEntry<AiProvider>, 10> entries{{
      {AiProvider::AmdLemonade, "amd_lemonade", "AmdLemonade"},
      {AiProvider::Ollama, "ollama", "Ollama"},
      {AiProvider::FoundryLocal, "foundry_local", "FoundryLocal"},
      {AiProvider::LlamaCpp, "llama_cpp", "LlamaCpp"},
      {AiProvider::Embedded, "embedded", "Embedded"},
      {AiProvider::AzureOpenAi, "azure_open_ai", "AzureOpenAi"},
      {AiProvider::OpenAi, "open_ai", "OpenAi"},
      {AiProvider::GoogleGemini, "google_gemini", "GoogleGemini"},
      {AiProvider::Anthropic, "anthropic", "Anthropic"},
      {AiProvider::Jorv, "jorv", "Jorv"},
  }};
};

}  // namespace parvix::core::json
