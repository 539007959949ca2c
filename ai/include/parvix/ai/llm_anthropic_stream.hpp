#pragma once
// Reading a streamed Anthropic Messages answer: text pieces go to the task's
// sink as their events complete, and the end builds one answer object shaped
// like a non-streamed answer.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "parvix/ai/llm_client.hpp"

namespace parvix::ai::llm {

class AnthropicStreamAccumulator {
 public:
  struct Applied {
    std::optional<std::string> piece;  // text to forward to the sink
  };
  // Handles one event payload; the failure text when the stream must be given up.
  std::expected<Applied, std::string> apply(std::string_view payload);
  // Folds a usage object's non-null members into the totals.
  void merge_usage(const nlohmann::json* usage);
  // The answer object, or "stream ended before message_stop".
  std::expected<nlohmann::json, std::string> finish() &&;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::optional<std::string> model_;
  std::map<std::string, nlohmann::json> usage_;
  bool message_stopped_ = false;
};

// One streamed body: feed its pieces, then finish.
class AnthropicStreamReader {
 public:
  // Sends Reset on the sink before anything is read.
  explicit AnthropicStreamReader(StreamSink sink);
  // Handles one piece of the body; false once the stream has failed.
  bool push(std::string_view chunk);
  // The answer object, or the failure text ("stream read: …" when the body
  // broke off with `read_error`).
  std::expected<nlohmann::json, std::string> finish(const std::optional<std::string>& read_error) &&;

 private:
  StreamSink sink_;
  SseLines lines_;
  AnthropicStreamAccumulator acc_;
  std::optional<std::string> failure_;
};

}  // namespace parvix::ai::llm
