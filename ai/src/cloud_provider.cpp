// The OpenAI-style cloud back end: construction, chat, embeddings, model list and health check.
#include "parvix/ai/cloud_provider.hpp"

#include <fmt/format.h>

#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/ai_config.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;

constexpr std::string_view kGeminiDefaultBaseUrl = "https://generativelanguage.googleapis.com/v1beta/openai";
constexpr std::string_view kAzureQueryMarker = "?api-version=";

struct OaiMessage {
  std::string role;
  std::string content;

  static constexpr std::string_view json_name = "OaiMessage";
  void read_json(json::ObjectReader& r) { r.required("role", role).required("content", content); }
  void write_json(json::ObjectWriter& w) const { w.field("role", role).field("content", content); }
};

struct OaiRequest {
  std::string model;
  std::vector<OaiMessage> messages;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_completion_tokens;
  std::optional<float> top_p;
  std::optional<std::vector<std::string>> stop;

  void write_json(json::ObjectWriter& w) const {
    w.field("model", model)
        .field("messages", messages)
        .field_if("temperature", temperature)
        .field_if("max_completion_tokens", max_completion_tokens)
        .field("stream", false)
        .field_if("top_p", top_p)
        .field_if("stop", stop);
  }
};

struct OaiUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;

  static constexpr std::string_view json_name = "OaiUsage";
  void read_json(json::ObjectReader& r) {
    r.defaulted("prompt_tokens", prompt_tokens)
        .defaulted("completion_tokens", completion_tokens)
        .defaulted("total_tokens", total_tokens);
  }
};

struct OaiChoice {
  OaiMessage message;
  std::optional<std::string> finish_reason;
  std::uint32_t index = 0;

  static constexpr std::string_view json_name = "OaiChoice";
  void read_json(json::ObjectReader& r) {
    r.required("message", message).optional("finish_reason", finish_reason).defaulted("index", index);
  }
};

struct OaiResponse {
  std::string id;
  std::string model;
  std::uint64_t created = 0;
  std::vector<OaiChoice> choices;
  std::optional<OaiUsage> usage;

  static constexpr std::string_view json_name = "OaiResponse";
  void read_json(json::ObjectReader& r) {
    r.defaulted("id", id)
        .defaulted("model", model)
        .defaulted("created", created)
        .required("choices", choices)
        .optional("usage", usage);
  }
};

struct OaiEmbeddingsUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t total_tokens = 0;

  static constexpr std::string_view json_name = "OaiEmbeddingsUsage";
  void read_json(json::ObjectReader& r) {
    r.defaulted("prompt_tokens", prompt_tokens).defaulted("total_tokens", total_tokens);
  }
};

struct OaiEmbeddingDatum {
  std::string object;
  std::uint32_t index = 0;
  std::vector<float> embedding;

  static constexpr std::string_view json_name = "OaiEmbeddingDatum";
  void read_json(json::ObjectReader& r) {
    r.defaulted("object", object).defaulted("index", index).defaulted("embedding", embedding);
  }
};

struct OaiEmbeddingsResponse {
  std::string object;
  std::vector<OaiEmbeddingDatum> data;
  std::string model;
  std::optional<OaiEmbeddingsUsage> usage;

  static constexpr std::string_view json_name = "OaiEmbeddingsResponse";
  void read_json(json::ObjectReader& r) {
    r.defaulted("object", object).defaulted("data", data).defaulted("model", model).optional("usage", usage);
  }
};

// A key may be a header value unless it holds a control character other than tab.
bool usable_as_header(std::string_view key) {
  for (unsigned char c : key)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

std::string chat_url(std::string_view base_url) {
  if (base_url.find(kAzureQueryMarker) != std::string_view::npos) return std::string(base_url);
  return support::join_path(base_url, "/chat/completions");
}

std::string embeddings_url(std::string_view base_url) {
  if (base_url.find(kAzureQueryMarker) != std::string_view::npos) {
    std::string url(base_url);
    if (auto at = url.find("/chat/completions"); at != std::string::npos)
      url.replace(at, std::string_view("/chat/completions").size(), "/embeddings");
    return url;
  }
  return support::join_path(base_url, "/embeddings");
}

std::string body_text(const http::HttpResult<http::Response>& result) {
  return result ? wire::bytes_to_string(result->body) : std::string();
}

}  // namespace

std::string default_base_url_for(LocalProviderKind kind) {
  switch (kind) {
    case LocalProviderKind::OpenAi: return std::string(core::kOpenAiDefaultBaseUrl);
    case LocalProviderKind::GoogleGemini: return std::string(kGeminiDefaultBaseUrl);
    case LocalProviderKind::Anthropic: return std::string(core::kAnthropicDefaultBaseUrl);
    default: return {};
  }
}

std::string format_error_chain(const http::HttpError& error) {
  std::string out = error.text();
  // The client's text already ends with its cause; a cause is added only when it says more.
  if (!error.cause.empty() && !out.ends_with(error.cause)) out += ": " + error.cause;
  return out;
}

bool model_rejects_temperature(std::string_view model) {
  return model.starts_with("claude-opus-4-7") || model.starts_with("claude-sonnet-4-6") ||
         model.starts_with("claude-opus-5");
}

CloudProvider::CloudProvider(LocalProviderKind kind, std::string base_url, std::string model, std::string api_key,
                             std::shared_ptr<http::HttpClient> client)
    : kind_(kind),
      base_url_(std::move(base_url)),
      model_(std::move(model)),
      api_key_(std::move(api_key)),
      client_(std::move(client)) {}

AiResult<std::unique_ptr<CloudProvider>> CloudProvider::create(LocalProviderConfig config) {
  const std::string display(display_name(config.kind));
  if (!config.api_key)
    return fail(LocalAiError::invalid_config(
        fmt::format("{} requires an API key. Set it in Settings → AI Configuration.", display)));
  std::string base_url = config.base_url ? *config.base_url : default_base_url_for(config.kind);
  // A key is never sent in the clear across the network.
  if (support::credential_transport_refused(base_url))
    return fail(LocalAiError::invalid_config(fmt::format(
        "{} API key is only sent over https (or to this machine); the base URL uses plain http", display)));

  auto options = http::ClientOptions::with_timeouts(support::whole_seconds(config.connect_timeout_secs),
                                                    support::whole_seconds(config.timeout_secs));
  if (config.kind == LocalProviderKind::Anthropic) {
    if (!usable_as_header(*config.api_key)) return fail(LocalAiError::invalid_config("Invalid API key format"));
    options.default_headers = {{"x-api-key", *config.api_key}, {"anthropic-version", "2023-06-01"}};
  }
  auto client = http::HttpClient::create(std::move(options));
  if (!client) return fail(LocalAiError::provider("cloud", client.error().text()));
  return std::unique_ptr<CloudProvider>(new CloudProvider(config.kind, std::move(base_url), std::move(config.model),
                                                          std::move(*config.api_key), std::move(*client)));
}

std::string CloudProvider::name() const { return std::string(display_name(kind_)); }

bool CloudProvider::supports_embeddings() const {
  return kind_ == LocalProviderKind::OpenAi || kind_ == LocalProviderKind::AzureOpenAi;
}

std::string CloudProvider::model_for(const ChatCompletionRequest& request) const {
  return request.model.empty() ? model_ : request.model;
}

LocalAiError CloudProvider::failure(std::string message) const { return LocalAiError::provider(name(), std::move(message)); }

void CloudProvider::authorise(http::Request& request, bool with_azure_key) const {
  request.bearer(api_key_);
  if (with_azure_key && kind_ == LocalProviderKind::AzureOpenAi) request.header("api-key", api_key_);
}

AiResult<bool> CloudProvider::health_check() {
  if (kind_ == LocalProviderKind::Anthropic) {
    nlohmann::json body = {{"model", model_},
                           {"max_tokens", 1},
                           {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "health check"}}})}};
    http::Request request(http::Method::Post, support::join_path(base_url_, "/messages"));
    request.json(body.dump());
    auto sent = client_->send(request);
    return sent && (sent->success() || sent->status == 400);
  }
  http::Request request(http::Method::Get, support::join_path(base_url_, "/models"));
  authorise(request, false);
  auto sent = client_->send(request);
  return sent && sent->success();
}

AiResult<std::vector<ModelInfo>> CloudProvider::list_models() {
  return std::vector<ModelInfo>{ModelInfo{model_, "model", name(), std::nullopt}};
}

AiResult<ChatCompletionResponse> CloudProvider::chat_completions(ChatCompletionRequest request) {
  if (kind_ == LocalProviderKind::Anthropic) return chat_completions_anthropic_native(*this, request);
  return openai_chat(request);
}

AiResult<ChatCompletionResponse> CloudProvider::openai_chat(const ChatCompletionRequest& request) {
  OaiRequest body;
  body.model = model_for(request);
  for (const auto& m : request.messages) body.messages.push_back({m.role, m.content});
  if (!model_rejects_temperature(body.model)) body.temperature = request.temperature;
  body.max_completion_tokens = request.max_tokens;
  body.top_p = request.top_p;
  body.stop = request.stop;

  http::Request req(http::Method::Post, chat_url(base_url_));
  req.json(json::to_compact(body));
  authorise(req, true);
  auto sent = client_->send(req);
  if (!sent) return fail(failure(format_error_chain(sent.error())));
  if (!sent->success())
    return fail(failure(fmt::format("HTTP {}: {}", support::status_with_reason(sent->status), body_text(sent))));

  auto reply = json::from_text<OaiResponse>(sent->body);
  if (!reply) return fail(failure(fmt::format("Failed to parse response: {}", http::decode_error(reply.error().text()).text())));

  ChatCompletionResponse out;
  out.id = std::move(reply->id);
  out.object = "chat.completion";
  out.created = reply->created;
  out.model = std::move(reply->model);
  for (auto& c : reply->choices)
    out.choices.push_back(
        {c.index, ChatMessage{std::move(c.message.role), std::move(c.message.content), std::nullopt}, c.finish_reason});
  if (reply->usage)
    out.usage = Usage{reply->usage->prompt_tokens, reply->usage->completion_tokens, reply->usage->total_tokens,
                      std::nullopt, std::nullopt};
  return out;
}

AiResult<ChatStreamPtr> CloudProvider::chat_completions_stream(ChatCompletionRequest) {
  return fail(failure("Streaming not yet implemented for cloud providers in agent context"));
}

AiResult<EmbeddingsResponse> CloudProvider::embeddings(EmbeddingsRequest request) {
  if (!supports_embeddings())
    return fail(failure(fmt::format("{} does not have an OpenAI-compatible embeddings endpoint", name())));
  const std::string model = request.model.empty() ? model_ : request.model;
  EmbeddingsRequest body{model, std::move(request.input)};

  http::Request req(http::Method::Post, embeddings_url(base_url_));
  req.json(wire::embeddings_body(body));
  authorise(req, true);
  auto sent = client_->send(req);
  if (!sent) return fail(failure(fmt::format("Embeddings request failed: {}", format_error_chain(sent.error()))));
  if (!sent->success())
    return fail(
        failure(fmt::format("Embeddings HTTP {}: {}", support::status_with_reason(sent->status), body_text(sent))));

  auto reply = json::from_text<OaiEmbeddingsResponse>(sent->body);
  if (!reply)
    return fail(failure(fmt::format("Failed to parse embeddings response: {}",
                                    http::decode_error(reply.error().text()).text())));

  EmbeddingsResponse out;
  out.object = reply->object.empty() ? "list" : std::move(reply->object);
  for (auto& d : reply->data)
    out.data.push_back({d.object.empty() ? "embedding" : std::move(d.object), d.index, std::move(d.embedding)});
  out.model = reply->model.empty() ? model : std::move(reply->model);
  if (reply->usage) out.usage = Usage{reply->usage->prompt_tokens, std::nullopt, reply->usage->total_tokens, {}, {}};
  return out;
}

}  // namespace parvix::ai
