// JSON readers and writers of the chat and embedding records.
#include "parvix/ai/types.hpp"

namespace parvix::ai {

void ChatMessage::read_json(json::ObjectReader& r) {
  r.required("role", role).required("content", content).optional("name", name);
}

void ChatMessage::write_json(json::ObjectWriter& w) const {
  w.field("role", role).field("content", content).field_if("name", name);
}

void ResponseFormat::write_json(json::ObjectWriter& w) const { w.field("type", type); }

void ChatCompletionRequest::write_json(json::ObjectWriter& w) const {
  w.field("model", model)
      .field("messages", messages)
      .field_if("temperature", temperature)
      .field_if("max_tokens", max_tokens)
      .field_if("stream", stream)
      .field_if("stop", stop)
      .field_if("top_p", top_p)
      .field_if("response_format", response_format)
      .field_if("cacheable_prefix", cacheable_prefix);
}

void Usage::read_json(json::ObjectReader& r) {
  r.required("prompt_tokens", prompt_tokens)
      .optional("completion_tokens", completion_tokens)
      .required("total_tokens", total_tokens)
      .optional("cache_creation_tokens", cache_creation_tokens)
      .optional("cache_read_tokens", cache_read_tokens);
}

void ChatChoice::read_json(json::ObjectReader& r) {
  r.required("index", index).required("message", message).optional("finish_reason", finish_reason);
}

void ChatCompletionResponse::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("object", object)
      .required("created", created)
      .required("model", model)
      .required("choices", choices)
      .optional("usage", usage);
}

void ChunkDelta::read_json(json::ObjectReader& r) { r.optional("role", role).optional("content", content); }

void ChunkChoice::read_json(json::ObjectReader& r) {
  r.required("index", index).required("delta", delta).optional("finish_reason", finish_reason);
}

void ChatCompletionChunk::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("object", object)
      .required("created", created)
      .required("model", model)
      .required("choices", choices);
}

void EmbeddingsRequest::write_json(json::ObjectWriter& w) const { w.field("model", model).field("input", input); }

void EmbeddingData::read_json(json::ObjectReader& r) {
  r.required("object", object).required("index", index).required("embedding", embedding);
}

void EmbeddingsResponse::read_json(json::ObjectReader& r) {
  r.required("object", object).required("data", data).required("model", model).optional("usage", usage);
}

void ModelInfo::read_json(json::ObjectReader& r) {
  r.required("id", id).required("object", object).optional("owned_by", owned_by).optional("created", created);
}

void ModelsResponse::read_json(json::ObjectReader& r) { r.required("object", object).required("data", data); }

}  // namespace parvix::ai

namespace parvix::core::json {

Ordered Codec<parvix::ai::EmbeddingInput>::write(const parvix::ai::EmbeddingInput& input) {
  if (const auto* one = std::get_if<std::string>(&input)) return Ordered(*one);
  return Codec<std::vector<std::string>>::write(std::get<std::vector<std::string>>(input));
}

}  // namespace parvix::core::json
