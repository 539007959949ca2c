// The knowledge base's embedder choice.
#include "parvix/pipelines/kb_embedder.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/ai/provider_factory.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/embedding_route.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::pipelines::kb {

namespace {

using core::AiProvider;
using core::EmbeddingsSource;
using Kind = ai::LocalProviderKind;

bool needs_api_key(Kind kind) {
  return kind == Kind::Anthropic || kind == Kind::OpenAi || kind == Kind::GoogleGemini || kind == Kind::AzureOpenAi;
}

// Remote services are the cloud kinds; a local runtime must stay on this machine
// whatever address its profile names.
bool is_cloud_kind(Kind kind) { return needs_api_key(kind) || kind == Kind::Jorv; }

std::string source_word(EmbeddingsSource source) { return std::string(core::json::enum_word(source)); }

std::string provider_word(const std::optional<AiProvider>& provider) {
  return provider ? std::string(core::json::enum_word(*provider)) : std::string("none");
}

}  // namespace

ai::LocalProviderKind provider_kind_for(AiProvider provider) {
  switch (provider) {
    case AiProvider::AmdLemonade: return Kind::Lemonade;
    case AiProvider::Ollama: return Kind::Ollama;
    case AiProvider::FoundryLocal: return Kind::FoundryLocal;
    case AiProvider::LlamaCpp: return Kind::LlamaCpp;
    case AiProvider::Embedded: return Kind::Embedded;
    case AiProvider::AzureOpenAi: return Kind::AzureOpenAi;
    case AiProvider::OpenAi: return Kind::OpenAi;
    case AiProvider::GoogleGemini: return Kind::GoogleGemini;
    case AiProvider::Anthropic: return Kind::Anthropic;
    case AiProvider::Jorv: return Kind::Jorv;
  }
  return Kind::Embedded;
}

std::optional<core::AiProviderProfile> embedding_profile_for_source(const core::AiProviderConfig& config,
                                                                    EmbeddingsSource source) {
  if (source == EmbeddingsSource::BuiltIn) return std::nullopt;
  const bool local = source == EmbeddingsSource::Local;
  const auto& side = local ? config.local_provider : config.cloud_provider;
  if (side) return side;
  if (config.provider && (local ? core::is_local_provider(*config.provider) : core::is_cloud_provider(*config.provider)))
    return core::AiProviderProfile::from_config(config);
  return std::nullopt;
}

std::optional<std::string> embedding_model_for_source(const core::AiProviderProfile& profile, EmbeddingsSource source) {
  if (profile.embeddings_model && !core::unicode::trim(*profile.embeddings_model).empty())
    return profile.embeddings_model;
  if (source == EmbeddingsSource::Cloud &&
      (profile.provider == AiProvider::AzureOpenAi || profile.provider == AiProvider::OpenAi))
    return std::string(kDefaultCloudEmbeddingsModel);
  return std::nullopt;
}

std::optional<std::string> embedding_base_url_for_profile(const core::AiProviderProfile& profile) {
  if (profile.provider != AiProvider::AzureOpenAi) return profile.effective_base_url();
  std::string_view base = profile.base_url ? std::string_view(*profile.base_url) : std::string_view();
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::optional<std::string>& deployment =
      profile.embeddings_deployment_name ? profile.embeddings_deployment_name
      : profile.embeddings_model         ? profile.embeddings_model
                                         : profile.deployment_name;
  return fmt::format("{}/openai/deployments/{}/embeddings?api-version={}", base,
                     deployment ? *deployment : std::string(core::kAzureDefaultDeployment),
                     profile.api_version ? *profile.api_version : std::string(core::kAzureDefaultApiVersion));
}

EmbedderChoice resolve_kb_embedder(const store::ValidatedStore& store) {
  const core::AiProviderConfig config = core::config::load_ai_config();
  const EmbeddingsSource source = config.embeddings_source.value_or(EmbeddingsSource::BuiltIn);
  if (source == EmbeddingsSource::BuiltIn) return EmbedderChoice::built_in();
  auto profile = embedding_profile_for_source(config, source);
  if (!profile) return EmbedderChoice::built_in();

  const auto model = embedding_model_for_source(*profile, source);
  const auto base_url = embedding_base_url_for_profile(*profile);
  const Kind kind = provider_kind_for(profile->provider.value_or(AiProvider::LlamaCpp));
  auto route = embedding_route::resolve_embedding_route(kind, base_url, model);
  if (!route) {
    spdlog::warn("kb: no resolvable embedding route for chosen embeddings_source; falling back to built-in source={}",
                 source_word(source));
    return EmbedderChoice::built_in();
  }

  std::optional<std::string> api_key;
  if (needs_api_key(route->provider)) {
    auto settings = store::get_settings(store);
    if (settings && settings->api_key && !core::unicode::trim(*settings->api_key).empty()) api_key = settings->api_key;
    if (!api_key) {
      spdlog::warn("kb: cloud embedding provider has no API key; falling back to built-in source={} provider={}",
                   source_word(source), provider_word(profile->provider));
      return EmbedderChoice::built_in();
    }
  }

  ai::LocalProviderConfig provider_config;
  provider_config.kind = route->provider;
  provider_config.model = route->model;
  provider_config.base_url = route->base_url;
  provider_config.api_key = std::move(api_key);
  provider_config.connect_timeout_secs = kEmbedderConnectTimeoutSecs;
  provider_config.timeout_secs = kEmbedderRequestTimeoutSecs;
  provider_config.is_cloud = is_cloud_kind(route->provider);
  auto provider = ai::create_provider(std::move(provider_config));
  if (!provider) {
    spdlog::warn("kb: failed to build configured embedding provider; falling back to built-in error={} source={}",
                 provider.error().text(), source_word(source));
    return EmbedderChoice::built_in();
  }
  return EmbedderChoice{EmbedderChoice::Configured{route->model, ai::LocalProviderPtr(std::move(*provider)),
                                                   profile->provider}};
}

}  // namespace parvix::pipelines::kb
