#pragma once
// Which model back end a caller wants and where it listens: the provider kinds,
// the configuration record with its loopback rule, the live address of the local
// llama.cpp server, and default output token limits by model family.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::ai {

// The order is fixed: the cloud back ends are the range Anthropic to AzureOpenAi.
enum class LocalProviderKind : std::uint8_t {
  FoundryLocal,
  Lemonade,
  Ollama,
  LlamaCpp,
  Anthropic,
  OpenAi,
  GoogleGemini,
  AzureOpenAi,
  Jorv,
  Embedded,
};

// The name users see ("Foundry Local", "OpenAI", "Embedded (ONNX Runtime)", ...).
std::string_view display_name(LocalProviderKind kind);
// The enumerator's name ("FoundryLocal").
std::string_view debug_name(LocalProviderKind kind);

// How to build one back end. Callers fill every field.
struct LocalProviderConfig {
  LocalProviderKind kind = LocalProviderKind::LlamaCpp;
  std::string model;
  std::optional<std::string> base_url;  // absent: the back end's default address
  std::optional<std::string> api_key;   // never logged
  std::uint64_t connect_timeout_secs = 0;
  std::uint64_t timeout_secs = 0;
  // The caller's statement that the base URL is a remote service; lifts the loopback rule.
  bool is_cloud = false;

  // The loopback rule: an absent base URL passes; otherwise the URL must be
  // http or https to host "localhost" or "127.0.0.1". The failure is
  // "Base URL must be localhost for security. Got: <url>".
  std::expected<void, std::string> validate_base_url() const;
};

// Whether the URL names a remote HTTP service: http(s) to a host that is not
// the loopback host. Absent, empty, loopback and scheme-less URLs are not.
bool is_cloud_base_url(const std::optional<std::string>& url);

// Whether `url` is http or https, as written, to host "localhost" or
// "127.0.0.1", with nothing between the scheme and the host (no user part).
bool is_loopback_base_url(std::string_view url);

namespace live_local_url {

// Stores the running llama.cpp server's address (trimmed, trailing "/" removed);
// nothing, or only blanks, empties the slot.
void set_live_local_base_url(const std::optional<std::string>& url);
std::optional<std::string> get_live_local_base_url();

}  // namespace live_local_url

namespace provider_defaults {

// Default cap of generated tokens for a model id: a "<digits>k" marker wins
// (gpt-4-32k → 32000), then the family (claude 8192, gpt- and o<digit> 16384,
// gemini 8192), else 4096.
std::uint32_t model_output_token_limit(std::string_view model_id);

}  // namespace provider_defaults

}  // namespace parvix::ai

namespace parvix::core::json {

template <>
struct EnumTable<parvix::ai::LocalProviderKind> {
  using K = parvix::ai::LocalProviderKind;
  static constexpr std::string_view name = "LocalProviderKind";
  static constexpr std::array<EnumEntry<K>, 10> entries{{
      {K::FoundryLocal, "foundry_local", "FoundryLocal"},
      {K::Lemonade, "lemonade", "Lemonade"},
      {K::Ollama, "ollama", "Ollama"},
      {K::LlamaCpp, "llama_cpp", "LlamaCpp"},
      {K::Anthropic, "anthropic", "Anthropic"},
      {K::OpenAi, "open_ai", "OpenAi"},
      {K::GoogleGemini, "google_gemini", "GoogleGemini"},
      {K::AzureOpenAi, "azure_open_ai", "AzureOpenAi"},
      {K::Jorv, "jorv", "Jorv"},
      {K::Embedded, "embedded", "Embedded"},
  }};
};

}  // namespace parvix::core::json
