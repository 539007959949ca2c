// Task routing: the cloud-or-local decision per task class and the provider
// profiles that serve each side.
#include "parvix/ai/llm_routing.hpp"

#include <spdlog/spdlog.h>

#include <cstdint>

#include <fmt/format.h>

#include "parvix/ai/jorv_provider.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::ai::llm {

namespace {

using core::AiProvider;
using core::AiTaskClass;
using core::AiRoutingMode;

constexpr std::uint32_t bit(AiTaskClass t) { return 1u << static_cast<unsigned>(t); }

constexpr std::uint32_t kCloudInBalanced =
    bit(AiTaskClass::BulkExtraction) | bit(AiTaskClass::WorkspaceChat) | bit(AiTaskClass::EmailDrafting) |
    bit(AiTaskClass::ActionableScreening) | bit(AiTaskClass::MeetingPrep) | bit(AiTaskClass::DealScoring) |
    bit(AiTaskClass::TranscriptDebrief) | bit(AiTaskClass::ChatPlanning) | bit(AiTaskClass::DealBrief);

constexpr std::uint32_t kCloudWithoutCloudProfile =
    bit(AiTaskClass::WorkspaceChat) | bit(AiTaskClass::EmailDrafting) | bit(AiTaskClass::MeetingPrep) |
    bit(AiTaskClass::DealScoring) | bit(AiTaskClass::TranscriptDebrief) | bit(AiTaskClass::DealBrief);

constexpr std::uint32_t kCloudForEmailFiling =
    bit(AiTaskClass::Embeddings) | bit(AiTaskClass::WorkspaceChat) | bit(AiTaskClass::EmailDrafting) |
    bit(AiTaskClass::QuickPreview) | bit(AiTaskClass::ChatSignalExtraction) | bit(AiTaskClass::ChatPlanning);

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = core::unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

const core::AiTaskRouteOverride* first_override(const core::AiProviderConfig& config, AiTaskClass task) {
  for (const auto& o : config.task_overrides)
    if (o.task == task) return &o;
  return nullptr;
}

std::string default_model(AiProvider provider) {
  switch (provider) {
    case AiProvider::AzureOpenAi:
    case AiProvider::OpenAi:
      return std::string(kDefaultOpenAiModel);
    case AiProvider::GoogleGemini:
      return std::string(kDefaultGeminiModel);
    case AiProvider::Anthropic:
      return std::string(kDefaultAnthropicModel);
    case AiProvider::Jorv:
      return std::string(kDefaultJorvModel);
    default:
      return std::string(kDefaultLocalModel);
  }
}

std::optional<std::string> embeddings_url_for(const core::AiProviderProfile& p) {
  if (p.provider == AiProvider::AzureOpenAi) {
    std::string_view base = p.base_url ? std::string_view(*p.base_url) : std::string_view();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    const auto& deployment = p.embeddings_deployment_name ? p.embeddings_deployment_name
                             : p.embeddings_model         ? p.embeddings_model
                                                          : p.deployment_name;
    return fmt::format("{}/openai/deployments/{}/embeddings?api-version={}", base,
                       deployment ? *deployment : std::string(core::kAzureDefaultDeployment),
                       p.api_version ? *p.api_version : std::string(core::kAzureDefaultApiVersion));
  }
  if (p.base_url) return p.base_url;
  switch (*p.provider) {
    case AiProvider::OpenAi:
      return std::string(core::kOpenAiDefaultBaseUrl);
    case AiProvider::Anthropic:
      return std::string(core::kAnthropicDefaultBaseUrl);
    case AiProvider::AmdLemonade:
      return std::string(core::kAmdLemonadeDefaultBaseUrl);
    case AiProvider::Ollama:
      return std::string(core::kOllamaDefaultBaseUrl);
    default:
      return std::nullopt;
  }
}

bool main_provider_local_or_unset(const core::AiProviderConfig& config) {
  return !config.provider || core::is_local_provider(*config.provider);
}

bool main_provider_cloud(const core::AiProviderConfig& config) {
  return config.provider && core::is_cloud_provider(*config.provider);
}

core::AiProviderProfile builtin_local_source() {
  core::AiProviderProfile p;
  p.provider = AiProvider::LlamaCpp;
  p.model_name = std::string(kDefaultLocalModel);
  return p;
}

// The configured profile that serves the local side.
core::AiProviderProfile local_source(const core::AiProviderConfig& config) {
  if (config.local_provider && config.local_provider->provider) return *config.local_provider;
  if (main_provider_local_or_unset(config)) {
    auto p = core::AiProviderProfile::from_config(config);
    if (!p.model_name) p.model_name = std::string(kDefaultLocalModel);
    if (!p.provider) p.provider = AiProvider::LlamaCpp;
    return p;
  }
  return builtin_local_source();
}

// The configured profile that serves the cloud side, when there is one.
std::optional<core::AiProviderProfile> cloud_source(const core::AiProviderConfig& config) {
  if (config.cloud_provider && config.cloud_provider->provider &&
      core::is_cloud_provider(*config.cloud_provider->provider))
    return *config.cloud_provider;
  if (main_provider_cloud(config)) return core::AiProviderProfile::from_config(config);
  return std::nullopt;
}

enum class Side { Local, Cloud };

Side choose_side(const core::AiProviderConfig& config, AiTaskClass task, bool cloud_key_available,
                 const std::optional<core::AiProviderProfile>& cloud) {
  const bool to_cloud = target_for_task(config, task);
  if (!to_cloud) return Side::Local;
  const AiRoutingMode mode = config.routing_mode.value_or(AiRoutingMode::Balanced);
  if (mode == AiRoutingMode::LocalOnly || mode == AiRoutingMode::CloudOnly) return cloud ? Side::Cloud : Side::Local;
  bool usable = cloud_key_available;
  if (!usable && cloud && cloud->provider == AiProvider::Jorv) {
    ensure_jorv_resolver();
    usable = jorv::resolve().has_value();
  }
  // The local side always exists, so a cloud target without a usable cloud runs locally.
  return usable && cloud ? Side::Cloud : Side::Local;
}

}  // namespace

bool cloud_in_balanced(AiTaskClass task) { return (kCloudInBalanced & bit(task)) != 0; }
bool cloud_without_cloud_profile(AiTaskClass task) { return (kCloudWithoutCloudProfile & bit(task)) != 0; }
bool cloud_allowed_for_email_filing(AiTaskClass task) { return (kCloudForEmailFiling & bit(task)) != 0; }
bool is_interactive_task(AiTaskClass task) {
  return task == AiTaskClass::WorkspaceChat || task == AiTaskClass::TranscriptDebrief;
}
bool is_bulk_task(AiTaskClass task) {
  return task == AiTaskClass::BulkTriage || task == AiTaskClass::BulkExtraction ||
         task == AiTaskClass::ActionableScreening;
}

LocalProviderKind local_kind_for(AiProvider provider) {
  switch (provider) {
    case AiProvider::FoundryLocal:
      return LocalProviderKind::FoundryLocal;
    case AiProvider::AmdLemonade:
      return LocalProviderKind::Lemonade;
    case AiProvider::Ollama:
      return LocalProviderKind::Ollama;
    case AiProvider::LlamaCpp:
      return LocalProviderKind::LlamaCpp;
    case AiProvider::Anthropic:
      return LocalProviderKind::Anthropic;
    case AiProvider::OpenAi:
      return LocalProviderKind::OpenAi;
    case AiProvider::GoogleGemini:
      return LocalProviderKind::GoogleGemini;
    case AiProvider::AzureOpenAi:
      return LocalProviderKind::AzureOpenAi;
    case AiProvider::Jorv:
      return LocalProviderKind::Jorv;
    case AiProvider::Embedded:
      return LocalProviderKind::Embedded;
  }
  return LocalProviderKind::LlamaCpp;
}

std::optional<core::CloudProvider> cloud_kind_for(AiProvider provider) {
  switch (provider) {
    case AiProvider::OpenAi:
      return core::CloudProvider::OpenAI;
    case AiProvider::AzureOpenAi:
      return core::CloudProvider::AzureOpenAI;
    case AiProvider::GoogleGemini:
      return core::CloudProvider::GoogleGemini;
    case AiProvider::Anthropic:
      return core::CloudProvider::Anthropic;
    case AiProvider::Jorv:
      return core::CloudProvider::Jorv;
    default:
      return std::nullopt;
  }
}

bool target_for_task(const core::AiProviderConfig& config, AiTaskClass task) {
  return target_for_task_with_profile(config, task, std::nullopt, core::resolve_feature_profile_state());
}

bool target_for_task_with_profile(const core::AiProviderConfig& config, AiTaskClass task,
                                  std::optional<core::email_provenance::EmailProvenance> provenance,
                                  const core::FeatureProfileState& feature) {
  using core::email_provenance::EmailProvenance;
  const bool email_filing = feature.profile == core::FeatureProfile::EmailFiling;
  auto tenant_rule = [&](bool cloud) {
    if (!cloud || !email_filing) return cloud;
    return feature.options.rag_enabled && cloud_allowed_for_email_filing(task);
  };

  if (provenance == EmailProvenance::Personal &&
      config.email_source_policy == core::EmailSourcePolicy::LocalOnlyForPersonal)
    return false;
  if (task == AiTaskClass::Embeddings && config.embeddings_source) {
    if (*config.embeddings_source != core::EmbeddingsSource::Cloud) return false;
    return email_filing ? feature.options.rag_enabled : true;
  }
  if (const auto* o = first_override(config, task)) return tenant_rule(o->target == core::AiRouteTarget::Cloud);

  const AiRoutingMode mode = config.routing_mode.value_or(AiRoutingMode::Balanced);
  if (mode == AiRoutingMode::LocalOnly) return false;
  if (mode == AiRoutingMode::CloudOnly) return tenant_rule(true);
  const bool no_cloud_profile = !config.cloud_provider && main_provider_local_or_unset(config);
  return tenant_rule(no_cloud_profile ? cloud_without_cloud_profile(task) : cloud_in_balanced(task));
}

std::optional<RoutedProviderProfile> resolved_profile(const core::AiProviderProfile& profile, bool is_cloud) {
  if (!profile.provider) return std::nullopt;
  const AiProvider provider = *profile.provider;
  RoutedProviderProfile out;
  out.model = trimmed_nonempty(profile.model_name).value_or(default_model(provider));
  out.small_model = trimmed_nonempty(profile.small_model_name);
  if (!out.small_model && core::is_cloud_provider(provider)) out.small_model = default_model(provider);
  out.embeddings_model = profile.embeddings_model;
  out.base_url = profile.effective_base_url();
  out.embeddings_url = embeddings_url_for(profile);
  out.is_cloud = is_cloud;
  out.direct_cloud_api = provider == AiProvider::AzureOpenAi || provider == AiProvider::OpenAi ||
                         provider == AiProvider::GoogleGemini || provider == AiProvider::Anthropic;
  out.cloud_kind = cloud_kind_for(provider);
  out.provider = provider;
  out.local_kind = local_kind_for(provider);
  return out;
}

std::optional<RoutedProviderProfile> local_profile(const core::AiProviderConfig& config) {
  auto routed = resolved_profile(local_source(config), false);
  // A "local" profile pointed at another machine still works, but its prompts
  // leave this machine: say so rather than let it pass for local.
  if (routed && !routed->cloud_kind && is_cloud_base_url(routed->base_url))
    spdlog::warn("LLM routing: local provider {} has a base URL that is not on this machine ({}); its prompts are "
                 "sent there",
                 display_name(routed->local_kind), core::url::redact(*routed->base_url));
  return routed;
}

std::optional<RoutedProviderProfile> cloud_profile(const core::AiProviderConfig& config) {
  auto source = cloud_source(config);
  if (!source) return std::nullopt;
  auto routed = resolved_profile(*source, true);
  if (!routed || !routed->cloud_kind) return std::nullopt;
  return routed;
}

std::optional<RoutedProviderProfile> provider_for_task(const core::AiProviderConfig& config, AiTaskClass task,
                                                       bool cloud_key_available) {
  auto cloud = cloud_profile(config);
  auto source = cloud ? cloud_source(config) : std::nullopt;
  if (choose_side(config, task, cloud_key_available, source) == Side::Cloud) return cloud;
  return local_profile(config);
}

std::optional<core::AiProviderProfile> provider_source_for_task(const core::AiProviderConfig& config,
                                                                AiTaskClass task, bool cloud_key_available) {
  auto cloud = cloud_source(config);
  if (choose_side(config, task, cloud_key_available, cloud) == Side::Cloud) return cloud;
  return local_source(config);
}

std::optional<std::string> override_model_for(const core::AiProviderConfig& config, AiTaskClass task) {
  const auto* o = first_override(config, task);
  return o ? trimmed_nonempty(o->model_name) : std::nullopt;
}

void ensure_jorv_resolver() {
  if (jorv::resolver_set()) return;
  jorv::set_resolver([]() -> std::optional<JorvCredentials> {
    auto creds = core::platform_token::jorv_proxy_credentials();
    if (!creds) return std::nullopt;
    return JorvCredentials{std::move(creds->base_url), std::move(creds->bearer_token)};
  });
}

void apply_live_local_base_url(core::AiProviderConfig& config, LocalProviderKind runtime_kind,
                               const std::optional<std::string>& live_url) {
  if (runtime_kind != LocalProviderKind::LlamaCpp || !live_url) return;
  auto url = core::unicode::trim(*live_url);
  if (url.empty()) return;
  if (config.provider == AiProvider::LlamaCpp) config.base_url = std::string(url);
  if (config.local_provider && config.local_provider->provider == AiProvider::LlamaCpp)
    config.local_provider->base_url = std::string(url);
}

}  // namespace parvix::ai::llm
