#pragma once
// The one interface behind which every model back end sits, and the pull stream
// of a streamed chat answer.
//
// Operations block their calling thread; callers on the asynchronous runtime run
// them on its blocking pool. One instance serves concurrent calls from many
// threads, so implementations keep only thread-safe state.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parvix/ai/error.hpp"
#include "parvix/ai/types.hpp"

namespace parvix::ai {

using StreamItem = std::expected<StreamEvent, LocalAiError>;

// A streamed answer, pulled one item at a time by one consumer (it may move
// between threads). After its last item every call answers nothing. Dropping it
// releases the response.
class ChatStream {
 public:
  virtual ~ChatStream() = default;
  // The next event or error item; nothing once the stream has ended.
  virtual std::optional<StreamItem> next() = 0;
};

using ChatStreamPtr = std::unique_ptr<ChatStream>;

// A stream over items that are all known up front (back ends without real streaming).
ChatStreamPtr make_item_stream(std::vector<StreamItem> items);

class LocalProvider {
 public:
  virtual ~LocalProvider() = default;

  // The back end's display name; no I/O.
  virtual std::string name() const = 0;
  // Whether the back end can serve requests now.
  virtual AiResult<bool> health_check() = 0;
  // The models the back end offers, in its order.
  virtual AiResult<std::vector<ModelInfo>> list_models() = 0;
  virtual AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) = 0;
  // A failure before the stream exists is this call's error; one in the middle
  // of the stream arrives as an error item.
  virtual AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) = 0;
  // One vector per input text. By default: "Embeddings not supported", no I/O.
  virtual AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request);
  // Whether `embeddings` can succeed on this back end; no I/O.
  virtual bool supports_embeddings() const { return false; }
};

using LocalProviderPtr = std::shared_ptr<LocalProvider>;

}  // namespace parvix::ai
