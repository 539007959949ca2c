// The generic client: model default, prefix folding, the local fallback for
// missing credentials, repeated attempts, and the call to a local back end
// through the process-wide cache of back-end objects.
#include "parvix/ai/llm_generic_client.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <map>
#include <mutex>
#include <tuple>

#include "parvix/ai/jorv_provider.hpp"
#include "parvix/ai/provider_factory.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::ai::llm {

namespace {

using LocalProviderKey = std::tuple<LocalProviderKind, std::optional<std::string>, std::optional<std::string>,
                                    std::string, std::optional<std::uint64_t>>;

struct LocalProviderCache {
  std::mutex mu;
  std::map<LocalProviderKey, LocalProviderPtr> providers;
};

LocalProviderCache& local_provider_cache() {
  static LocalProviderCache cache;
  return cache;
}

constexpr std::uint64_t kLocalConnectTimeoutSecs = 5;
constexpr std::uint64_t kLocalRequestTimeoutSecs = 120;
constexpr std::uint64_t kLoggedDefaultTimeoutSecs = 300;
constexpr std::chrono::seconds kCloudConnectTimeout{60};

// A copy of the request with a non-blank cacheable prefix moved in front of the prompt.
LlmRequest fold_prefix(LlmRequest request) {
  if (!request.cacheable_prefix) return request;
  auto prefix = core::unicode::trim(*request.cacheable_prefix);
  if (prefix.empty()) return request;
  request.prompt = std::string(prefix) + "\n" + request.prompt;
  request.cacheable_prefix.reset();
  return request;
}

std::shared_ptr<core::http::HttpClient> make_http_client() {
  core::http::ClientOptions options;
  options.connect_timeout = kCloudConnectTimeout;
  options.total_timeout = std::chrono::milliseconds(0);  // set per attempt by the cloud calls
  if (auto client = core::http::HttpClient::create(options)) return *client;
  if (auto fallback = core::http::HttpClient::create()) return *fallback;
  return nullptr;
}

}  // namespace

std::string_view local_display_name(LocalProviderKind kind) {
  switch (kind) {
    case LocalProviderKind::FoundryLocal:
      return "Foundry Local";
    case LocalProviderKind::Lemonade:
      return "Lemonade";
    case LocalProviderKind::Ollama:
      return "Ollama";
    case LocalProviderKind::LlamaCpp:
      return "llama.cpp";
    case LocalProviderKind::Embedded:
      return "Embedded";
    default:
      return "unknown-local";
  }
}

std::string_view cloud_display_name(core::CloudProvider provider) {
  switch (provider) {
    case core::CloudProvider::OpenAI:
      return "OpenAI";
    case core::CloudProvider::AzureOpenAI:
      return "Azure OpenAI";
    case core::CloudProvider::GoogleGemini:
      return "Google Gemini";
    case core::CloudProvider::Anthropic:
      return "Anthropic";
    case core::CloudProvider::Jorv:
      return "Jorv AI";
  }
  return "unknown";
}

GenericLlmClient::GenericLlmClient(std::optional<core::CloudProvider> cloud_provider, LocalProviderKind local_kind,
                                   std::optional<std::string> base_url, std::optional<std::string> api_key,
                                   core::Sleeper& sleeper, const core::Clock& clock)
    : base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      http_client_(make_http_client()),
      cloud_permits_(std::make_shared<CloudPermits>(kCloudPermitsPerClient)),
      cloud_provider_(cloud_provider),
      local_kind_(local_kind),
      sleeper_(sleeper),
      clock_(clock) {}

LlmResult<LlmResponse> GenericLlmClient::complete(LlmRequest request) {
  const std::string model = request.model.value_or(std::string(kDefaultRequestModel));
  const bool keeps_prefix =
      cloud_provider_ == core::CloudProvider::Anthropic || cloud_provider_ == core::CloudProvider::Jorv;
  if (!keeps_prefix) request = fold_prefix(std::move(request));

  if (cloud_provider_ && !api_key_) {
    switch (*cloud_provider_) {
      case core::CloudProvider::OpenAI:
      case core::CloudProvider::AzureOpenAI:
      case core::CloudProvider::GoogleGemini:
        spdlog::info("Missing API Key or Provider for model {}, falling back to local provider {}", model,
                     debug_name(local_kind_));
        return call_local(request, model);
      case core::CloudProvider::Anthropic:
        spdlog::info("Missing API Key for Anthropic model {}, falling back to local provider {}", model,
                     debug_name(local_kind_));
        return call_local(fold_prefix(std::move(request)), model);
      case core::CloudProvider::Jorv:
        if (!jorv::resolve()) {
          spdlog::info("Jorv AI selected but the device is not activated; falling back to local provider {}",
                       debug_name(local_kind_));
          return call_local(fold_prefix(std::move(request)), model);
        }
        break;
    }
  }

  const std::uint32_t repeats = request.max_retries.value_or(cloud_provider_ ? 0 : 2);
  for (std::uint32_t attempt = 0;; ) {
    auto result = dispatch(request, model);
    if (result || attempt >= repeats) return result;
    ++attempt;
    sleeper_.sleep_for(std::chrono::milliseconds(200) * attempt);
  }
}

LlmResult<LlmResponse> GenericLlmClient::dispatch(const LlmRequest& request, const std::string& model) {
  if (!cloud_provider_) return call_local(request, model);
  const std::string key = api_key_.value_or(std::string());
  switch (*cloud_provider_) {
    case core::CloudProvider::OpenAI:
    case core::CloudProvider::AzureOpenAI:
      return call_openai(request, model, key);
    case core::CloudProvider::GoogleGemini:
      return call_gemini(request, model, key);
    case core::CloudProvider::Anthropic:
      return call_anthropic(request, model, key);
    case core::CloudProvider::Jorv:
      return call_jorv(request, model);
  }
  return call_local(request, model);
}

LlmResult<LlmResponse> GenericLlmClient::call_local(const LlmRequest& request, const std::string& model) {
  auto provider = PARVIX_TRY(get_or_init_local_provider(request, model));

  ChatCompletionRequest chat;
  chat.model = model;
  if (request.system && !core::unicode::trim(*request.system).empty())
    chat.messages.push_back(ChatMessage::system(*request.system));
  chat.messages.push_back(ChatMessage::user(request.prompt));
  chat.temperature = request.temperature;
  chat.max_tokens = request.max_tokens;
  if (request.json_mode) chat.response_format = ResponseFormat{"json_object"};
  chat.stream = false;

  auto answer = provider->chat_completions(std::move(chat));
  if (!answer)
    return std::unexpected(PipelineError::http(
        fmt::format("Local {} chat request failed: {}", local_display_name(local_kind_), answer.error().text())));

  LlmResponse out;
  if (!answer->choices.empty()) out.text = std::move(answer->choices.front().message.content);
  out.model = std::move(answer->model);
  out.provider = std::string(local_display_name(local_kind_));
  if (answer->usage) {
    out.prompt_tokens = answer->usage->prompt_tokens;
    out.completion_tokens = answer->usage->completion_tokens;
    out.total_tokens = answer->usage->total_tokens;
  }
  return out;
}

LlmResult<LocalProviderPtr> GenericLlmClient::get_or_init_local_provider(const LlmRequest& request,
                                                                         const std::string& model) {
  LocalProviderKey key{local_kind_, base_url_, api_key_, model, request.timeout_secs};
  auto& cache = local_provider_cache();
  {
    std::lock_guard lock(cache.mu);
    if (auto it = cache.providers.find(key); it != cache.providers.end()) return it->second;
  }

  const bool remote_url = is_cloud_base_url(base_url_);
  if (!cloud_provider_ && remote_url)
    spdlog::warn("GenericLlmClient: local provider {} is configured with a base URL that is not on this machine "
                 "({}); prompts for it leave this machine",
                 local_display_name(local_kind_), core::url::redact(*base_url_));

  LocalProviderConfig config;
  config.kind = local_kind_;
  config.base_url = base_url_;
  config.api_key = api_key_;
  config.model = model;
  config.connect_timeout_secs = request.timeout_secs.value_or(kLocalConnectTimeoutSecs);
  config.timeout_secs = request.timeout_secs.value_or(kLocalRequestTimeoutSecs);
  config.is_cloud = cloud_provider_.has_value() || remote_url;

  auto created = create_shared_provider(std::move(config));
  if (!created)
    return std::unexpected(PipelineError::http(fmt::format("Failed to initialize local provider {}: {}",
                                                           local_display_name(local_kind_), created.error().text())));

  std::lock_guard lock(cache.mu);
  auto [it, inserted] = cache.providers.emplace(std::move(key), std::move(*created));
  if (inserted)
    spdlog::info("Initialized local provider client provider={} model={} timeout_secs={}",
                 local_display_name(local_kind_), model, request.timeout_secs.value_or(kLoggedDefaultTimeoutSecs));
  return it->second;
}

}  // namespace parvix::ai::llm
