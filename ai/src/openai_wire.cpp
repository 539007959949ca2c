// OpenAI-compatible and llama-server bodies and reply records.
#include "parvix/ai/openai_wire.hpp"

#include "parvix/ai/request_hints.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::wire {

namespace {

constexpr std::size_t kLogExcerptBytes = 400;

struct LlamaMessage {
  const ChatMessage* message;
  void write_json(json::ObjectWriter& w) const { w.field("role", message->role).field("content", message->content); }
};

}  // namespace

std::string chat_body(const ChatCompletionRequest& request) { return json::to_compact(request); }

std::string embeddings_body(const EmbeddingsRequest& request) { return json::to_compact(request); }

std::string llama_chat_body(const ChatCompletionRequest& request, std::string_view configured_model, bool stream) {
  std::vector<LlamaMessage> messages;
  messages.reserve(request.messages.size());
  for (const auto& m : request.messages) messages.push_back({&m});

  json::ObjectWriter w;
  w.field("model", request.model.empty() ? std::string(configured_model) : request.model)
      .field("messages", messages)
      .field("stream", stream)
      .field_if("temperature", request.temperature)
      .field_if("max_tokens", request.max_tokens)
      .field_if("top_p", request.top_p)
      .field_if("stop", request.stop);
  if (request_hints::thinking_disabled()) {
    json::Ordered kwargs = json::Ordered::object();
    kwargs["enable_thinking"] = false;
    w.raw("chat_template_kwargs", std::move(kwargs));
  }
  return json::dump_compact(w.take());
}

std::string bytes_to_string(std::string_view bytes) {
  if (core::unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) core::unicode::append_utf8(out, core::unicode::decode_next(bytes, pos));
  return out;
}

std::string truncate_for_log(std::string_view text) {
  if (text.size() <= kLogExcerptBytes) return std::string(text);
  std::string out(text.substr(0, core::unicode::floor_char_boundary(text, kLogExcerptBytes)));
  out += "...";
  return out;
}

void OpenAiResponseMessage::read_json(json::ObjectReader& r) { r.required("role", role).required("content", content); }

void OpenAiUsage::read_json(json::ObjectReader& r) {
  r.defaulted("prompt_tokens", prompt_tokens)
      .optional("completion_tokens", completion_tokens)
      .defaulted("total_tokens", total_tokens);
}

void OpenAiChoice::read_json(json::ObjectReader& r) {
  r.defaulted("index", index).required("message", message).optional("finish_reason", finish_reason);
}

void OpenAiChatResponse::read_json(json::ObjectReader& r) {
  r.defaulted("id", id)
      .defaulted("model", model)
      .defaulted("created", created)
      .required("choices", choices)
      .optional("usage", usage);
}

void OpenAiEmbeddingData::read_json(json::ObjectReader& r) {
  r.defaulted("object", object).defaulted("index", index).required("embedding", embedding);
}

void OpenAiEmbeddingsResponse::read_json(json::ObjectReader& r) {
  r.defaulted("object", object).required("data", data).defaulted("model", model).optional("usage", usage);
}

void OpenAiStreamDelta::read_json(json::ObjectReader& r) { r.optional("content", content); }

void OpenAiStreamChoice::read_json(json::ObjectReader& r) {
  r.defaulted("delta", delta).optional("finish_reason", finish_reason);
}

void OpenAiStreamChunk::read_json(json::ObjectReader& r) { r.required("choices", choices); }

}  // namespace parvix::ai::wire
