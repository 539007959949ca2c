// Routing the AI configuration into a pipeline run's options.
#include "parvix/daemon/ai_settings.hpp"

#include "parvix/ai/llm_routing.hpp"
#include "parvix/pipelines/embedding_route.hpp"

namespace parvix::daemon {

std::optional<LocalAiSettings> map_local_ai_settings(const core::AiProviderConfig& config, bool cloud_key_present) {
  using core::AiTaskClass;
  auto profile = ai::llm::provider_for_task(config, AiTaskClass::BulkExtraction, cloud_key_present);
  if (!profile) return std::nullopt;
  LocalAiSettings out;
  auto builtin = [&] {
    auto r = pipelines::embedding_route::builtin_embedding_route();
    out.embeddings_model = r.model;
    out.embeddings_base_url = std::nullopt;
    out.embeddings_kind = r.provider;
  };
  auto routed = [&](const std::optional<ai::llm::RoutedProviderProfile>& emb) {
    if (!emb) {
      out.embeddings_model = config.embeddings_model;
      return;
    }
    auto route = pipelines::embedding_route::resolve_embedding_route(
        emb->local_kind, emb->embeddings_url ? emb->embeddings_url : emb->base_url, emb->embeddings_model);
    if (route) {
      out.embeddings_model = route->model;
      out.embeddings_base_url = route->base_url;
      out.embeddings_kind = route->provider;
    }
  };
  const auto source = config.embeddings_source;
  if (source == core::EmbeddingsSource::BuiltIn) {
    builtin();
  } else if (source == core::EmbeddingsSource::Cloud) {
    auto emb = ai::llm::provider_for_task(config, AiTaskClass::Embeddings, cloud_key_present);
    if (!emb || (emb->local_kind != ai::LocalProviderKind::OpenAi && emb->local_kind != ai::LocalProviderKind::AzureOpenAi))
      builtin();
    else
      routed(emb);
  } else {
    routed(ai::llm::provider_for_task(config, AiTaskClass::Embeddings, cloud_key_present));
  }
  out.timeout_secs = config.timeout_secs;
  out.temperature = config.temperature;
  out.max_tokens = config.max_tokens;
  out.max_retries = config.max_retries;
  out.model = profile->model;
  out.base_url = profile->base_url;
  out.provider_kind = profile->local_kind;
  return out;
}

void apply_ai_settings(pipelines::RunOpts& opts, std::optional<LocalAiSettings> settings,
                       std::optional<std::string> api_key) {
  if (!settings) {
    if (api_key) opts.provider_api_key = std::move(api_key);
    return;
  }
  opts.model_id = std::move(settings->model);
  opts.base_url = std::move(settings->base_url);
  opts.embeddings_model = std::move(settings->embeddings_model);
  opts.embeddings_base_url = std::move(settings->embeddings_base_url);
  opts.timeout_secs = settings->timeout_secs;
  opts.temperature = settings->temperature;
  opts.max_tokens = settings->max_tokens;
  opts.max_retries = settings->max_retries;
  opts.provider_kind = settings->provider_kind;
  opts.embeddings_provider_kind = settings->embeddings_kind;
  opts.provider_api_key = std::move(api_key);
}

}  // namespace parvix::daemon
