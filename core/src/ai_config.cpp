#include "parvix/core/ai_config.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace fs = std::filesystem;

bool is_local_provider(AiProvider p) {
  switch (p) {
    case AiProvider::AmdLemonade:
    case AiProvider::Ollama:
    case AiProvider::FoundryLocal:
    case AiProvider::LlamaCpp:
    case AiProvider::Embedded:
      return true;
    default:
      return false;
  }
}

bool is_cloud_provider(AiProvider p) { return !is_local_provider(p); }

namespace {

std::string azure_resource(const std::optional<std::string>& base_url) {
  std::string_view s = base_url ? std::string_view(*base_url) : std::string_view();
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::string> base_url_for(const std::optional<AiProvider>& provider,
                                        const std::optional<std::string>& base_url,
                                        const std::optional<std::string>& deployment_name,
                                        const std::optional<std::string>& api_version) {
  if (provider == AiProvider::AzureOpenAi) {
    return fmt::format("{}/openai/deployments/{}/chat/completions?api-version={}", azure_resource(base_url),
                       deployment_name ? *deployment_name : std::string(kAzureDefaultDeployment),
                       api_version ? *api_version : std::string(kAzureDefaultApiVersion));
  }
  if (base_url) return *base_url;
  if (!provider) return std::nullopt;
  switch (*provider) {
    case AiProvider::AmdLemonade:
      return std::string(kAmdLemonadeDefaultBaseUrl);
    case AiProvider::Ollama:
      return std::string(kOllamaDefaultBaseUrl);
    case AiProvider::OpenAi:
      return std::string(kOpenAiDefaultBaseUrl);
    case AiProvider::Anthropic:
      return std::string(kAnthropicDefaultBaseUrl);
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// AiProviderProfile

AiProviderProfile AiProviderProfile::from_config(const AiProviderConfig& c) {
  AiProviderProfile p;
  p.provider = c.provider;
  p.model_name = c.model_name;
  p.base_url = c.base_url;
  p.embeddings_model = c.embeddings_model;
  p.deployment_name = c.deployment_name;
  p.embeddings_deployment_name = c.embeddings_deployment_name;
  p.api_version = c.api_version;
  p.timeout_secs = c.timeout_secs;
  p.temperature = c.temperature;
  p.max_tokens = c.max_tokens;
  p.max_retries = c.max_retries;
  return p;
}

std::optional<std::string> AiProviderProfile::effective_base_url() const {
  return base_url_for(provider, base_url, deployment_name, api_version);
}

void AiProviderProfile::read_json(json::ObjectReader& r) {
  r.optional("provider", provider)
      .optional("model_name", model_name)
      .optional("small_model_name", small_model_name)
      .optional("base_url", base_url)
      .optional("embeddings_model", embeddings_model)
      .optional("deployment_name", deployment_name)
      .optional("embeddings_deployment_name", embeddings_deployment_name)
      .optional("api_version", api_version)
      .optional("timeout_secs", timeout_secs);
  r.optional("temperature", temperature);
  r.optional("max_tokens", max_tokens).optional("max_retries", max_retries);
}

void AiProviderProfile::write_json(json::ObjectWriter& w) const {
  w.field("provider", provider)
      .field("model_name", model_name)
      .field("small_model_name", small_model_name)
      .field("base_url", base_url)
      .field("embeddings_model", embeddings_model)
      .field("deployment_name", deployment_name)
      .field("embeddings_deployment_name", embeddings_deployment_name)
      .field("api_version", api_version)
      .field("timeout_secs", timeout_secs)
      .field("temperature", temperature)
      .field("max_tokens", max_tokens)
      .field("max_retries", max_retries);
}

// ---------------------------------------------------------------------------
// AiProviderConfig

std::optional<std::string> AiProviderConfig::effective_base_url() const {
  return base_url_for(provider, base_url, deployment_name, api_version);
}

std::optional<std::string> AiProviderConfig::effective_embeddings_url() const {
  if (provider == AiProvider::AzureOpenAi) {
    const std::optional<std::string>& deployment =
        embeddings_deployment_name ? embeddings_deployment_name
                                   : (embeddings_model ? embeddings_model : deployment_name);
    return fmt::format("{}/openai/deployments/{}/embeddings?api-version={}", azure_resource(base_url),
                       deployment ? *deployment : std::string(kAzureDefaultDeployment),
                       api_version ? *api_version : std::string(kAzureDefaultApiVersion));
  }
  return effective_base_url();
}

void AiProviderConfig::read_json(json::ObjectReader& r) {
  r.optional("provider", provider)
      .optional("model_name", model_name)
      .optional("base_url", base_url)
      .optional("embeddings_model", embeddings_model)
      .optional("local_dense_embeddings_enabled", local_dense_embeddings_enabled)
      .optional("local_dense_embedding_dim", local_dense_embedding_dim)
      .optional("deployment_name", deployment_name)
      .optional("embeddings_deployment_name", embeddings_deployment_name)
      .optional("api_version", api_version)
      .optional("timeout_secs", timeout_secs);
  r.optional("temperature", temperature);
  r.optional("max_tokens", max_tokens)
      .optional("max_retries", max_retries)
      .optional("extraction_engine", extraction_engine)
      .optional("aggressive_signals", aggressive_signals)
      .optional("industry_profile", industry_profile)
      .optional("routing_mode", routing_mode)
      .optional("local_provider", local_provider)
      .optional("cloud_provider", cloud_provider)
      .defaulted("task_overrides", task_overrides)
      .optional("tier_preset", tier_preset)
      .optional("email_source_policy", email_source_policy)
      .optional("embeddings_source", embeddings_source)
      .optional("verdict_model_override", verdict_model_override);
}

void AiProviderConfig::write_json(json::ObjectWriter& w) const {
  w.field("provider", provider)
      .field("model_name", model_name)
      .field("base_url", base_url)
      .field("embeddings_model", embeddings_model)
      .field("local_dense_embeddings_enabled", local_dense_embeddings_enabled)
      .field("local_dense_embedding_dim", local_dense_embedding_dim)
      .field("deployment_name", deployment_name)
      .field("embeddings_deployment_name", embeddings_deployment_name)
      .field("api_version", api_version)
      .field("timeout_secs", timeout_secs)
      .field("temperature", temperature)
      .field("max_tokens", max_tokens)
      .field("max_retries", max_retries)
      .field("extraction_engine", extraction_engine)
      .field("aggressive_signals", aggressive_signals)
      .field("industry_profile", industry_profile)
      .field("routing_mode", routing_mode)
      .field("local_provider", local_provider)
      .field("cloud_provider", cloud_provider)
      .field("task_overrides", task_overrides)
      .field("tier_preset", tier_preset)
      .field("email_source_policy", email_source_policy)
      .field("embeddings_source", embeddings_source)
      .field("verdict_model_override", verdict_model_override);
}

}  // namespace parvix::core

namespace parvix::core::config {

namespace {

void report_unreadable(const fs::path& path, const std::string& text, std::string_view reason, const Clock& clock) {
  auto kept = files::keep_unreadable_copy(path, text, clock.unix_seconds());
  if (kept) {
    spdlog::warn("AiConfig: {} could not be read ({}); using the default AI settings; its text is kept in {}",
                 path.string(), reason, kept->path.string());
  } else {
    spdlog::warn("AiConfig: {} could not be read ({}); using the default AI settings; keeping a copy failed: {}",
                 path.string(), reason, kept.error().message);
  }
}

}  // namespace

AiProviderConfig load_ai_config(const Clock& clock) {
  const fs::path path = get_app_data_dir() / std::string(kAiConfigFileName);
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return {};
  if (!fs::is_regular_file(status)) {
    spdlog::warn("AiConfig: {} is not a regular file; using the default AI settings", path.string());
    return {};
  }
  auto text = files::read_file(path);
  if (!text) {
    spdlog::warn("AiConfig: {} cannot be opened; using the default AI settings", path.string());
    return {};
  }
  if (!unicode::is_valid_utf8(*text)) {
    report_unreadable(path, *text, "not valid UTF-8", clock);
    return {};
  }
  auto config = json::from_text<AiProviderConfig>(*text);
  if (!config) {
    report_unreadable(path, *text, json::redacted_message(config.error().message), clock);
    return {};
  }
  return std::move(*config);
}

}  // namespace parvix::core::config
