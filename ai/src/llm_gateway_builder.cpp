// The builders of routed clients and cached gateways.
#include "parvix/ai/llm_gateway_builder.hpp"

#include <spdlog/spdlog.h>

#include "parvix/ai/jorv_provider.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/feature_profile.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::llm {

using core::AiRoutingMode;
using core::AiTaskClass;

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = core::unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> trimmed(const std::string& text) { return trimmed(std::optional<std::string>(text)); }

bool tenant_allows_cloud(AiTaskClass task, const core::FeatureProfileState& feature) {
  if (feature.profile != core::FeatureProfile::EmailFiling) return true;
  return feature.options.rag_enabled && cloud_allowed_for_email_filing(task);
}

std::string provider_display(core::AiProvider provider) {
  return std::string(core::json::enum_display(provider));
}

}  // namespace

bool cloud_only_bulk_small_enabled() {
  auto v = core::env::read_normalized(kCloudOnlyBulkSmallEnv);
  return !(v && (*v == "0" || *v == "no" || *v == "off" || *v == "false"));
}

std::shared_ptr<RoutedLlmClient> build_client_for_task(const core::AiProviderConfig& config, AiTaskClass task,
                                                       std::optional<std::string> cloud_api_key,
                                                       std::optional<store::ValidatedStore> store,
                                                       std::optional<core::email_provenance::EmailProvenance> provenance,
                                                       LlmTiming timing) {
  const auto feature = core::resolve_feature_profile_state();
  const bool target = target_for_task_with_profile(config, task, provenance, feature);
  const AiRoutingMode mode = config.routing_mode.value_or(AiRoutingMode::Balanced);
  auto local = local_profile(config);
  auto cloud = cloud_profile(config);

  std::optional<std::string> key;
  if (cloud && cloud->provider == core::AiProvider::Jorv) {
    ensure_jorv_resolver();
    if (auto creds = jorv::resolve()) key = creds->bearer_token;
  } else {
    key = std::move(cloud_api_key);
  }

  RoutedClientParts parts;
  parts.cloud_primary = target && cloud && key && !key->empty();
  parts.fallback_local = (mode == AiRoutingMode::Balanced || mode == AiRoutingMode::Custom) && target && local;

  std::optional<std::string> override_model;
  for (const auto& o : config.task_overrides) {
    if (o.task != task) continue;
    if ((o.target == core::AiRouteTarget::Cloud) == target) override_model = override_model_for(config, task);
    break;
  }

  std::optional<std::string> small_model;
  const bool small_considered = mode == AiRoutingMode::Balanced || mode == AiRoutingMode::Custom ||
                                (mode == AiRoutingMode::CloudOnly && cloud_only_bulk_small_enabled());
  if (small_considered && is_bulk_task(task) && cloud) small_model = trimmed(cloud->small_model);

  const std::optional<std::string> local_model = local ? trimmed(local->model) : std::nullopt;
  const std::optional<std::string> cloud_model = cloud ? trimmed(cloud->model) : std::nullopt;
  std::string model;
  if (!target) {
    model = override_model.value_or(local_model.value_or(std::string(kDefaultLocalModel)));
  } else if (parts.cloud_primary) {
    model = override_model ? *override_model : small_model ? *small_model : cloud_model.value_or(cloud->model);
  } else if (parts.fallback_local) {
    model = local_model.value_or(std::string(kDefaultLocalModel));
  } else {
    model = override_model   ? *override_model
            : small_model    ? *small_model
            : cloud_model    ? *cloud_model
            : local_model    ? *local_model
                             : std::string(kDefaultLocalModel);
  }
  if (parts.cloud_primary && cloud->provider == core::AiProvider::Jorv)
    model = std::string(core::json::enum_display(task));

  std::string provider = "unknown";
  if (parts.cloud_primary || (target && !parts.fallback_local && cloud)) provider = provider_display(cloud->provider);
  else if (local) provider = provider_display(local->provider);
  spdlog::debug("Routing decision task={} routing_mode={} target={} provider={} model={} cloud_primary={} fallback_local={}",
                core::json::enum_display(task), core::json::enum_word(mode), target ? "cloud" : "local", provider,
                model, parts.cloud_primary, parts.fallback_local);

  parts.model = std::move(model);
  parts.local_profile = std::move(local);
  parts.cloud_profile = std::move(cloud);
  parts.cloud_api_key = std::move(key);
  parts.store = std::move(store);
  parts.target_cloud = target;
  parts.tenant_allows_cloud = tenant_allows_cloud(task, core::resolve_feature_profile_state());
  // Mail that policy keeps on this machine stays here even when the local model fails.
  parts.pinned_local = provenance == core::email_provenance::EmailProvenance::Personal &&
                       config.email_source_policy == core::EmailSourcePolicy::LocalOnlyForPersonal;
  parts.routing_mode = mode;
  parts.task = task;

  const core::Clock& clock = timing.clock ? *timing.clock : (parts.store ? parts.store->clock() : core::system_clock());
  core::Sleeper& sleeper = timing.sleeper ? *timing.sleeper : core::real_sleeper();
  return std::make_shared<RoutedLlmClient>(std::move(parts), clock, sleeper);
}

RoutedGateway build_gateway_for_task_with_provenance(const core::AiProviderConfig& config, AiTaskClass task,
                                                     std::string pipeline_id, std::uint32_t call_limit,
                                                     std::optional<std::string> cloud_api_key,
                                                     std::optional<store::ValidatedStore> store,
                                                     std::optional<core::email_provenance::EmailProvenance> provenance,
                                                     LlmTiming timing) {
  auto client = build_client_for_task(config, task, std::move(cloud_api_key), store, provenance, timing);
  RoutedGateway out;
  out.model = client->model();
  out.routed_to_cloud = client->target_cloud();
  const core::Clock& clock = timing.clock ? *timing.clock : (store ? store->clock() : core::system_clock());
  core::Sleeper& sleeper = timing.sleeper ? *timing.sleeper : core::real_sleeper();
  out.gateway = std::make_shared<CachedLlmGateway>(std::move(pipeline_id), std::move(client), std::move(store),
                                                   call_limit, clock, sleeper);
  return out;
}

}  // namespace parvix::ai::llm
