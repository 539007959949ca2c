// Default behaviours of the provider interface and the up-front item stream.
#include "parvix/ai/provider.hpp"

#include <deque>

namespace parvix::ai {

namespace {

class ItemStream final : public ChatStream {
 public:
  explicit ItemStream(std::vector<StreamItem> items) : items_(std::make_move_iterator(items.begin()),
                                                             std::make_move_iterator(items.end())) {}

  std::optional<StreamItem> next() override {
    if (items_.empty()) return std::nullopt;
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    // Nothing follows an error item.
    if (!item) items_.clear();
    return item;
  }

 private:
  std::deque<StreamItem> items_;
};

}  // namespace

ChatStreamPtr make_item_stream(std::vector<StreamItem> items) { return std::make_unique<ItemStream>(std::move(items)); }

AiResult<EmbeddingsResponse> LocalProvider::embeddings(EmbeddingsRequest) {
  return fail(LocalAiError::provider(name(), "Embeddings not supported"));
}

}  // namespace parvix::ai
