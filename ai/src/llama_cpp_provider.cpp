// The llama-server back end: llama-server bodies, its tolerant replies, admission and activity.
#include "parvix/ai/llama_cpp_provider.hpp"

#include <fmt/format.h>

#include "parvix/ai/http_stream.hpp"
#include "parvix/ai/local_admission.hpp"
#include "parvix/ai/ollama_provider.hpp"
#include "parvix/ai/openai_wire.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {
namespace http = core::http;
}  // namespace

AiResult<std::unique_ptr<LlamaCppProvider>> LlamaCppProvider::create(LocalProviderConfig config) {
  std::optional<std::string> base_url = config.base_url;
  if (!base_url && config.kind == LocalProviderKind::LlamaCpp) base_url = default_local_base_url(config.kind);
  if (!base_url) return fail(LocalAiError::invalid_config("No base URL for llama.cpp"));
  auto client = PARVIX_TRY(make_provider_http_client(config));
  return std::unique_ptr<LlamaCppProvider>(
      new LlamaCppProvider(std::move(*base_url), std::move(config.model), std::move(client)));
}

std::string LlamaCppProvider::url(std::string_view path) const { return support::join_path(base_url_, path); }

AiResult<std::string> LlamaCppProvider::exchange(const http::Request& request) {
  auto sent = client_->send(request);
  if (!sent) return fail(LocalAiError::connection(sent.error()));
  std::string text = wire::bytes_to_string(sent->body);
  if (!sent->success()) return fail(LocalAiError::api_error(static_cast<std::uint16_t>(sent->status), std::move(text)));
  return text;
}

AiResult<bool> LlamaCppProvider::health_check() {
  auto sent = client_->send(http::Request(http::Method::Get, url("/health")));
  return sent && sent->success();
}

AiResult<std::vector<ModelInfo>> LlamaCppProvider::list_models() {
  auto text = PARVIX_TRY(exchange(http::Request(http::Method::Get, url("/v1/models"))));
  auto models = json::from_text<ModelsResponse>(text);
  if (!models) return fail(LocalAiError::parse(models.error()));
  return std::move(models->data);
}

AiResult<ChatCompletionResponse> LlamaCppProvider::chat_completions(ChatCompletionRequest request) {
  auto permit = admission::acquire_local_permit();
  activity::ActivityGuard active;
  http::Request req(http::Method::Post, url("/v1/chat/completions"));
  req.json(wire::llama_chat_body(request, model_, false));
  auto text = PARVIX_TRY(exchange(req));
  auto reply = json::from_text<wire::OpenAiChatResponse>(text);
  if (!reply) return fail(LocalAiError::parse(reply.error()));

  ChatCompletionResponse out;
  out.id = std::move(reply->id);
  out.object = "chat.completion";
  out.created = reply->created;
  out.model = reply->model.empty() ? (request.model.empty() ? model_ : request.model) : std::move(reply->model);
  for (auto& c : reply->choices)
    out.choices.push_back(
        {c.index, ChatMessage{std::move(c.message.role), std::move(c.message.content), std::nullopt}, c.finish_reason});
  if (reply->usage)
    out.usage = Usage{reply->usage->prompt_tokens, reply->usage->completion_tokens, reply->usage->total_tokens,
                      std::nullopt, std::nullopt};
  return out;
}

AiResult<ChatStreamPtr> LlamaCppProvider::chat_completions_stream(ChatCompletionRequest request) {
  auto active = std::make_shared<activity::ActivityGuard>();
  http::Request req(http::Method::Post, url("/v1/chat/completions"));
  req.json(wire::llama_chat_body(request, model_, true));
  return open_event_stream(client_, std::move(req), stream::llama_sse_reader(), std::move(active));
}

AiResult<EmbeddingsResponse> LlamaCppProvider::embeddings(EmbeddingsRequest request) {
  auto permit = admission::acquire_local_permit();
  activity::ActivityGuard active;
  if (request.model.empty()) request.model = model_;
  http::Request req(http::Method::Post, url("/v1/embeddings"));
  req.json(wire::embeddings_body(request));
  auto text = PARVIX_TRY(exchange(req));
  auto reply = json::from_text<wire::OpenAiEmbeddingsResponse>(text);
  if (!reply) return fail(LocalAiError::parse(reply.error()));

  EmbeddingsResponse out;
  out.object = std::move(reply->object);
  out.model = reply->model.empty() ? request.model : std::move(reply->model);
  for (auto& d : reply->data) out.data.push_back({std::move(d.object), d.index, std::move(d.embedding)});
  if (reply->usage)
    out.usage = Usage{reply->usage->prompt_tokens, reply->usage->completion_tokens, reply->usage->total_tokens,
                      std::nullopt, std::nullopt};
  return out;
}

}  // namespace parvix::ai
