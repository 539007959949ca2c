#pragma once
// The provider-neutral chat and embedding records every model back end takes
// and returns, with their JSON readers and writers (OpenAI field names).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::ai {

namespace json = core::json;

// One message of a conversation. Read and written.
struct ChatMessage {
  std::string role;
  std::string content;
  std::optional<std::string> name;

  static ChatMessage system(std::string content) { return {"system", std::move(content), {}}; }
  static ChatMessage user(std::string content) { return {"user", std::move(content), {}}; }
  static ChatMessage assistant(std::string content) { return {"assistant", std::move(content), {}}; }

  static constexpr std::string_view json_name = "ChatMessage";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ChatMessage&) const = default;
};

// Asks for a structured answer, e.g. type "json_object". Written only.
struct ResponseFormat {
  std::string type;

  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ResponseFormat&) const = default;
};

// What a caller asks of a model. Written only; a copy owns all its data.
struct ChatCompletionRequest {
  std::string model;  // empty: the provider's configured model
  std::vector<ChatMessage> messages;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> stream;
  std::optional<std::vector<std::string>> stop;
  std::optional<float> top_p;
  std::optional<ResponseFormat> response_format;
  std::optional<std::string> cacheable_prefix;

  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ChatCompletionRequest&) const = default;
};

// Token accounting of one call. Read only.
struct Usage {
  std::uint32_t prompt_tokens = 0;
  std::optional<std::uint32_t> completion_tokens;
  std::uint32_t total_tokens = 0;
  std::optional<std::uint32_t> cache_creation_tokens;
  std::optional<std::uint32_t> cache_read_tokens;

  static constexpr std::string_view json_name = "Usage";
  void read_json(json::ObjectReader& r);
  bool operator==(const Usage&) const = default;
};

struct ChatChoice {
  std::uint32_t index = 0;
  ChatMessage message;
  std::optional<std::string> finish_reason;

  static constexpr std::string_view json_name = "ChatChoice";
  void read_json(json::ObjectReader& r);
  bool operator==(const ChatChoice&) const = default;
};

// A finished, non-streamed chat answer. Read only.
struct ChatCompletionResponse {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<ChatChoice> choices;
  std::optional<Usage> usage;

  static constexpr std::string_view json_name = "ChatCompletionResponse";
  void read_json(json::ObjectReader& r);
  bool operator==(const ChatCompletionResponse&) const = default;
};

struct ChunkDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;

  static constexpr std::string_view json_name = "ChunkDelta";
  void read_json(json::ObjectReader& r);
  bool operator==(const ChunkDelta&) const = default;
};

struct ChunkChoice {
  std::uint32_t index = 0;
  ChunkDelta delta;
  std::optional<std::string> finish_reason;

  static constexpr std::string_view json_name = "ChunkChoice";
  void read_json(json::ObjectReader& r);
  bool operator==(const ChunkChoice&) const = default;
};

// One piece of a streamed answer of an OpenAI-compatible server. Read only.
struct ChatCompletionChunk {
  std::string id;
  std::string object;
  std::uint64_t created = 0;
  std::string model;
  std::vector<ChunkChoice> choices;

  static constexpr std::string_view json_name = "ChatCompletionChunk";
  void read_json(json::ObjectReader& r);
  bool operator==(const ChatCompletionChunk&) const = default;
};

// One event of a streamed chat answer.
struct StreamEvent {
  enum class Kind : std::uint8_t { Delta, Done };
  Kind kind = Kind::Delta;
  // Delta: the next piece of answer text; Done: the finish reason.
  std::string text;

  static StreamEvent delta(std::string text) { return {Kind::Delta, std::move(text)}; }
  static StreamEvent done(std::string reason) { return {Kind::Done, std::move(reason)}; }
  bool is_delta() const { return kind == Kind::Delta; }
  bool is_done() const { return kind == Kind::Done; }
  bool operator==(const StreamEvent&) const = default;
};

// One text or a list of texts; written as a JSON string or an array of strings.
using EmbeddingInput = std::variant<std::string, std::vector<std::string>>;

// What a caller asks of an embedding model. Written only.
struct EmbeddingsRequest {
  std::string model;  // empty: the provider's choice
  EmbeddingInput input;

  void write_json(json::ObjectWriter& w) const;
  bool operator==(const EmbeddingsRequest&) const = default;
};

struct EmbeddingData {
  std::string object;
  std::uint32_t index = 0;
  std::vector<float> embedding;

  static constexpr std::string_view json_name = "EmbeddingData";
  void read_json(json::ObjectReader& r);
  bool operator==(const EmbeddingData&) const = default;
};

// One vector per input text. Read only.
struct EmbeddingsResponse {
  std::string object;
  std::vector<EmbeddingData> data;
  std::string model;
  std::optional<Usage> usage;

  static constexpr std::string_view json_name = "EmbeddingsResponse";
  void read_json(json::ObjectReader& r);
  bool operator==(const EmbeddingsResponse&) const = default;
};

struct ModelInfo {
  std::string id;
  std::string object;
  std::optional<std::string> owned_by;
  std::optional<std::uint64_t> created;

  static constexpr std::string_view json_name = "ModelInfo";
  void read_json(json::ObjectReader& r);
  bool operator==(const ModelInfo&) const = default;
};

// The model-list reply of an OpenAI-compatible server. Read only.
struct ModelsResponse {
  std::string object;
  std::vector<ModelInfo> data;

  static constexpr std::string_view json_name = "ModelsResponse";
  void read_json(json::ObjectReader& r);
  bool operator==(const ModelsResponse&) const = default;
};

}  // namespace parvix::ai

namespace parvix::core::json {

template <>
struct Codec<parvix::ai::EmbeddingInput> {
  static Ordered write(const parvix::ai::EmbeddingInput& input);
};

}  // namespace parvix::core::json
