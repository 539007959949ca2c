// The streaming channel with its per-thread sink slot, and the server-sent-event
// line splitter.
#include "parvix/ai/llm_client.hpp"

#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::llm {

// ---- channel ----

StreamSink::StreamSink(std::shared_ptr<detail::StreamChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mu);
  ++state_->senders;
}

StreamSink::StreamSink(const StreamSink& other) : StreamSink(other.state_) {}

StreamSink& StreamSink::operator=(const StreamSink& other) {
  if (this != &other) {
    StreamSink copy(other);
    *this = std::move(copy);
  }
  return *this;
}

StreamSink::StreamSink(StreamSink&& other) noexcept : state_(std::move(other.state_)) {}

StreamSink& StreamSink::operator=(StreamSink&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

StreamSink::~StreamSink() { release(); }

void StreamSink::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    --state_->senders;
  }
  state_->cv.notify_all();
  state_.reset();
}

void StreamSink::send(LlmStreamEvent event) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->receiver_alive) return;
    state_->queue.push_back(std::move(event));
  }
  state_->cv.notify_all();
}

StreamReceiver::~StreamReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<LlmStreamEvent> StreamReceiver::try_recv() {
  std::lock_guard lock(state_->mu);
  if (state_->queue.empty()) return std::nullopt;
  auto event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

std::optional<LlmStreamEvent> StreamReceiver::recv() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (state_->queue.empty()) return std::nullopt;
  auto event = std::move(state_->queue.front());
  state_->queue.pop_front();
  return event;
}

std::vector<LlmStreamEvent> StreamReceiver::drain() {
  std::lock_guard lock(state_->mu);
  std::vector<LlmStreamEvent> out(std::make_move_iterator(state_->queue.begin()),
                                  std::make_move_iterator(state_->queue.end()));
  state_->queue.clear();
  return out;
}

std::pair<StreamSink, StreamReceiver> stream_channel() {
  auto state = std::make_shared<detail::StreamChannelState>();
  return {StreamSink(state), StreamReceiver(state)};
}

// ---- per-thread slot ----

namespace {
thread_local std::optional<StreamSink> t_stream_sink;
}  // namespace

ScopedStreamSink::ScopedStreamSink(StreamSink sink) : previous_(std::move(t_stream_sink)) {
  t_stream_sink = std::move(sink);
}

ScopedStreamSink::~ScopedStreamSink() { t_stream_sink = std::move(previous_); }

std::optional<StreamSink> current_sink() {
  if (auto value = core::env::read(kChatStreamingEnv); value && core::unicode::trim(*value) == "0")
    return std::nullopt;
  return t_stream_sink;
}

// ---- server-sent events ----

std::vector<std::string> SseLines::push(std::string_view chunk) {
  buffer_.append(chunk);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = wire::bytes_to_string(std::string_view(buffer_).substr(start, lf + 1 - start));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() >= 5 && line.compare(0, 5, "data:") == 0)
      out.emplace_back(core::unicode::trim_start(std::string_view(line).substr(5)));
  }
  buffer_.erase(0, start);
  return out;
}

}  // namespace parvix::ai::llm
