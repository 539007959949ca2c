#pragma once
// The JSON bodies exchanged with OpenAI-compatible model servers and with the
// llama-server sidecar, whose replies are read into a more tolerant dialect.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/types.hpp"

namespace parvix::ai::wire {

inline constexpr std::string_view kJsonContentType = "application/json";

// Compact chat body for the OpenAI-compatible servers: the request as it stands.
std::string chat_body(const ChatCompletionRequest& request);
// Compact embeddings body, for every server family: "model", then "input".
std::string embeddings_body(const EmbeddingsRequest& request);
// Compact chat body for the llama-server: the request's model or else
// `configured_model`, messages without names, `stream` always, the sampling
// options that are set, and the no-thinking switch while that hint is in force.
std::string llama_chat_body(const ChatCompletionRequest& request, std::string_view configured_model, bool stream);

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string bytes_to_string(std::string_view bytes);
// At most 400 bytes, cut at a character boundary, then "..." when anything was cut.
std::string truncate_for_log(std::string_view text);

// --- llama-server replies: missing keys take defaults where a server may leave them out.

struct OpenAiResponseMessage {
  std::string role;
  std::string content;

  static constexpr std::string_view json_name = "OpenAiResponseMessage";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiResponseMessage&) const = default;
};

struct OpenAiUsage {
  std::uint32_t prompt_tokens = 0;
  std::optional<std::uint32_t> completion_tokens;
  std::uint32_t total_tokens = 0;

  static constexpr std::string_view json_name = "OpenAiUsage";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiUsage&) const = default;
};

struct OpenAiChoice {
  std::uint32_t index = 0;
  OpenAiResponseMessage message;
  std::optional<std::string> finish_reason;

  static constexpr std::string_view json_name = "OpenAiChoice";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiChoice&) const = default;
};

struct OpenAiChatResponse {
  std::string id;
  std::string model;
  std::uint64_t created = 0;
  std::vector<OpenAiChoice> choices;
  std::optional<OpenAiUsage> usage;

  static constexpr std::string_view json_name = "OpenAiChatResponse";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiChatResponse&) const = default;
};

struct OpenAiEmbeddingData {
  std::string object = "embedding";
  std::uint32_t index = 0;
  std::vector<float> embedding;

  static constexpr std::string_view json_name = "OpenAiEmbeddingData";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiEmbeddingData&) const = default;
};

struct OpenAiEmbeddingsResponse {
  std::string object = "list";
  std::vector<OpenAiEmbeddingData> data;
  std::string model;
  std::optional<OpenAiUsage> usage;

  static constexpr std::string_view json_name = "OpenAiEmbeddingsResponse";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiEmbeddingsResponse&) const = default;
};

struct OpenAiStreamDelta {
  std::optional<std::string> content;

  static constexpr std::string_view json_name = "OpenAiStreamDelta";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiStreamDelta&) const = default;
};

struct OpenAiStreamChoice {
  OpenAiStreamDelta delta;
  std::optional<std::string> finish_reason;

  static constexpr std::string_view json_name = "OpenAiStreamChoice";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiStreamChoice&) const = default;
};

struct OpenAiStreamChunk {
  std::vector<OpenAiStreamChoice> choices;

  static constexpr std::string_view json_name = "OpenAiStreamChunk";
  void read_json(json::ObjectReader& r);
  bool operator==(const OpenAiStreamChunk&) const = default;
};

}  // namespace parvix::ai::wire
