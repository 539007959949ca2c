// The Ollama back end over Ollama's own REST interface.
#include "parvix/ai/ollama_provider.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/ai/http_stream.hpp"
#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/ai_config.hpp"
#include "parvix/core/unicode.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;

struct OllamaMessage {
  std::string role;
  std::string content;

  static constexpr std::string_view json_name = "OllamaResponseMessage";
  void read_json(json::ObjectReader& r) { r.required("role", role).required("content", content); }
  void write_json(json::ObjectWriter& w) const { w.field("role", role).field("content", content); }
};

struct OllamaOptions {
  std::optional<float> temperature;
  std::optional<std::uint32_t> num_predict;
  std::optional<float> top_p;

  void write_json(json::ObjectWriter& w) const {
    w.field_if("temperature", temperature).field_if("num_predict", num_predict).field_if("top_p", top_p);
  }
};

struct OllamaChatRequest {
  std::string model;
  std::vector<OllamaMessage> messages;
  bool stream = false;
  OllamaOptions options;

  void write_json(json::ObjectWriter& w) const {
    w.field("model", model).field("messages", messages).field("stream", stream).field("options", options);
  }
};

struct OllamaChatResponse {
  std::string model;
  OllamaMessage message;
  bool done = false;
  std::optional<std::uint32_t> prompt_eval_count;
  std::optional<std::uint32_t> eval_count;

  static constexpr std::string_view json_name = "OllamaChatResponse";
  void read_json(json::ObjectReader& r) {
    r.required("model", model)
        .required("message", message)
        .required("done", done)
        .optional("prompt_eval_count", prompt_eval_count)
        .optional("eval_count", eval_count);
  }
};

struct OllamaStreamChunk {
  std::string model;
  OllamaMessage message;
  bool done = false;
  std::optional<std::string> done_reason;

  static constexpr std::string_view json_name = "OllamaStreamChunk";
  void read_json(json::ObjectReader& r) {
    r.required("model", model).required("message", message).required("done", done).optional("done_reason", done_reason);
  }
};

struct OllamaEmbedRequest {
  std::string model;
  std::vector<std::string> input;

  void write_json(json::ObjectWriter& w) const { w.field("model", model).field("input", input); }
};

struct OllamaEmbedResponse {
  std::string model;
  std::vector<std::vector<float>> embeddings;

  static constexpr std::string_view json_name = "OllamaEmbedResponse";
  void read_json(json::ObjectReader& r) { r.required("model", model).required("embeddings", embeddings); }
};

struct OllamaModel {
  std::string name;
  std::optional<std::string> modified_at;

  static constexpr std::string_view json_name = "OllamaModel";
  void read_json(json::ObjectReader& r) { r.required("name", name).optional("modified_at", modified_at); }
};

struct OllamaModelList {
  std::vector<OllamaModel> models;

  static constexpr std::string_view json_name = "OllamaModelList";
  void read_json(json::ObjectReader& r) { r.required("models", models); }
};

LocalAiError decode_failure(const core::CoreError& error) {
  return LocalAiError::connection(http::decode_error(error.text()));
}

std::string body_text(const http::Response& response) { return wire::bytes_to_string(response.body); }

bool connect_failure(const http::HttpError& error) { return error.kind == http::HttpErrorKind::Connect; }

// One NDJSON line of a streamed chat: content first, then the end on `done`.
stream::LineOutcome read_stream_line(std::string_view line, std::vector<StreamEvent>& events) {
  auto chunk = json::from_text<OllamaStreamChunk>(line);
  if (!chunk) return stream::LineOutcome::Continue;
  if (!chunk->message.content.empty()) events.push_back(StreamEvent::delta(std::move(chunk->message.content)));
  if (!chunk->done) return stream::LineOutcome::Continue;
  events.push_back(StreamEvent::done(chunk->done_reason.value_or("stop")));
  return stream::LineOutcome::End;
}

}  // namespace

std::optional<std::string> default_local_base_url(LocalProviderKind kind) {
  switch (kind) {
    case LocalProviderKind::Lemonade: return std::string(core::kAmdLemonadeDefaultBaseUrl);
    case LocalProviderKind::Ollama: return std::string(core::kOllamaDefaultBaseUrl);
    case LocalProviderKind::LlamaCpp: return "http://127.0.0.1:8080";
    default: return std::nullopt;
  }
}

void OllamaTagEntry::read_json(core::json::ObjectReader& r) { r.required("name", name).optional("size", size); }
void OllamaTagsResponse::read_json(core::json::ObjectReader& r) { r.required("models", models); }

std::optional<std::uint64_t> match_downloaded_size(std::string_view name,
                                                   const std::map<std::string, std::uint64_t>& installed) {
  if (auto it = installed.find(std::string(name)); it != installed.end()) return it->second;
  const std::string wanted = core::unicode::ascii_lower(name);
  for (const auto& [key, size] : installed) {
    const std::string lower = core::unicode::ascii_lower(key);
    if (lower == wanted || lower.starts_with(wanted)) return size;
  }
  return std::nullopt;
}

AiResult<std::unique_ptr<OllamaProvider>> OllamaProvider::create(LocalProviderConfig config,
                                                                  const core::Clock& clock) {
  std::optional<std::string> base_url = config.base_url ? config.base_url : default_local_base_url(config.kind);
  if (!base_url) return fail(LocalAiError::invalid_config("No base URL for Ollama"));
  auto client = PARVIX_TRY(make_provider_http_client(config));
  return std::unique_ptr<OllamaProvider>(
      new OllamaProvider(std::move(*base_url), std::move(config.model), std::move(client), clock));
}

std::vector<std::pair<std::string, std::string>> OllamaProvider::to_ollama_messages(
    const std::vector<ChatMessage>& messages) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(messages.size());
  for (const auto& m : messages) out.emplace_back(m.role, m.content);
  return out;
}

std::string OllamaProvider::url(std::string_view path) const { return support::join_path(base_url_, path); }

std::string OllamaProvider::chat_body(const ChatCompletionRequest& request, bool stream) const {
  OllamaChatRequest body;
  body.model = request.model.empty() ? model_ : request.model;
  for (auto& [role, content] : to_ollama_messages(request.messages)) body.messages.push_back({role, content});
  body.stream = stream;
  body.options = {request.temperature, request.max_tokens, request.top_p};
  return json::to_compact(body);
}

AiResult<bool> OllamaProvider::health_check() {
  const std::string target = url("/api/tags");
  spdlog::debug("Health check: {}", target);
  auto sent = client_->send(http::Request(http::Method::Get, target));
  if (!sent) {
    if (connect_failure(sent.error())) spdlog::warn("Ollama not running. Start with: ollama serve");
    return false;
  }
  if (sent->success()) return true;
  spdlog::warn("Health check failed: {}", support::status_with_reason(sent->status));
  return false;
}

AiResult<std::vector<ModelInfo>> OllamaProvider::list_models() {
  const std::string target = url("/api/tags");
  spdlog::debug("Listing models from: {}", target);
  auto sent = client_->send(http::Request(http::Method::Get, target));
  if (!sent) return fail(LocalAiError::connection(sent.error()));
  if (!sent->success())
    return fail(LocalAiError::not_available(
        fmt::format("{} is not installed or not running. Install from: {}", "Ollama", kOllamaDownloadUrl)));
  auto list = json::from_text<OllamaModelList>(sent->body);
  if (!list) return fail(decode_failure(list.error()));
  std::vector<ModelInfo> out;
  for (auto& m : list->models) out.push_back({std::move(m.name), "model", "ollama", std::nullopt});
  return out;
}

AiResult<ChatCompletionResponse> OllamaProvider::chat_completions(ChatCompletionRequest request) {
  const std::string target = url("/api/chat");
  spdlog::debug("Chat completion: {}", target);
  const std::string model = request.model.empty() ? model_ : request.model;
  http::Request req(http::Method::Post, target);
  req.json(chat_body(request, false));
  auto sent = client_->send(req);
  if (!sent) return fail(LocalAiError::connection(sent.error()));
  if (!sent->success()) {
    std::string text = body_text(*sent);
    if (text.find("model") != std::string::npos && text.find("not found") != std::string::npos)
      return fail(LocalAiError::model_not_found(model));
    return fail(LocalAiError::api_error(static_cast<std::uint16_t>(sent->status), std::move(text)));
  }
  auto reply = json::from_text<OllamaChatResponse>(sent->body);
  if (!reply) return fail(decode_failure(reply.error()));

  ChatCompletionResponse out;
  out.id = fmt::format("ollama-{:x}", support::unix_nanos(clock_));
  out.object = "chat.completion";
  out.created = support::unix_seconds(clock_);
  out.model = std::move(reply->model);
  out.choices.push_back(
      {0, ChatMessage{std::move(reply->message.role), std::move(reply->message.content), std::nullopt}, "stop"});
  const std::uint32_t prompt = reply->prompt_eval_count.value_or(0);
  out.usage = Usage{prompt, reply->eval_count, prompt + reply->eval_count.value_or(0), std::nullopt, std::nullopt};
  return out;
}

AiResult<ChatStreamPtr> OllamaProvider::chat_completions_stream(ChatCompletionRequest request) {
  const std::string target = url("/api/chat");
  spdlog::debug("Chat completion stream: {}", target);
  http::Request req(http::Method::Post, target);
  req.json(chat_body(request, true));
  return open_event_stream(client_, std::move(req), stream::ndjson_reader(read_stream_line), {},
                           [](int status, const std::optional<std::string>&) {
                             return LocalAiError::api_error(static_cast<std::uint16_t>(status),
                                                            support::failed_status_description(status));
                           });
}

AiResult<EmbeddingsResponse> OllamaProvider::embeddings(EmbeddingsRequest request) {
  const std::string target = url("/api/embed");
  spdlog::debug("Embeddings: {}", target);
  OllamaEmbedRequest body;
  body.model = request.model.empty() ? model_ : request.model;
  if (auto* one = std::get_if<std::string>(&request.input)) body.input = {std::move(*one)};
  else body.input = std::move(std::get<std::vector<std::string>>(request.input));

  http::Request req(http::Method::Post, target);
  req.json(json::to_compact(body));
  auto sent = client_->send(req);
  if (!sent) return fail(LocalAiError::connection(sent.error()));
  if (!sent->success())
    return fail(LocalAiError::api_error(static_cast<std::uint16_t>(sent->status), body_text(*sent)));
  auto reply = json::from_text<OllamaEmbedResponse>(sent->body);
  if (!reply) return fail(decode_failure(reply.error()));

  EmbeddingsResponse out;
  out.object = "list";
  out.model = std::move(reply->model);
  for (std::uint32_t i = 0; i < reply->embeddings.size(); ++i)
    out.data.push_back({"embedding", i, std::move(reply->embeddings[i])});
  return out;
}

}  // namespace parvix::ai
