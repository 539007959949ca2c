#pragma once
// The records and the interface of every model call of the LLM gateway: the
// request, the answer, the client interface, the streaming side
// channel with its per-thread sink slot, and the splitter of server-sent-event
// lines used by the streamed cloud calls.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/ai/pipeline_error.hpp"

namespace parvix::ai::llm {

template <class T>
using LlmResult = PipelineResult<T>;

struct LlmRequest {
  std::string prompt;
  std::optional<std::string> system;
  std::optional<std::string> model;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::uint32_t> max_retries;
  bool json_mode = false;
  std::optional<std::string> cacheable_prefix;

  bool operator==(const LlmRequest&) const = default;
};

struct LlmResponse {
  std::string text;
  std::string model;
  std::optional<std::string> provider;
  std::optional<std::uint32_t> prompt_tokens;
  std::optional<std::uint32_t> completion_tokens;
  std::uint32_t total_tokens = 0;

  bool operator==(const LlmResponse&) const = default;
};

// Every model client; shared between threads, `complete` may run concurrently.
// Calls block their thread.
class LlmClient {
 public:
  virtual ~LlmClient() = default;
  virtual LlmResult<LlmResponse> complete(LlmRequest request) = 0;
  virtual bool is_cloud_provider() const = 0;
  virtual bool should_enforce_cloud_budget() const = 0;
};

using LlmClientPtr = std::shared_ptr<LlmClient>;

// One event on a streaming sink: a piece of answer text, or Reset (drop the
// text received so far from the current call and start again).
struct LlmStreamEvent {
  enum class Kind : std::uint8_t { Text, Reset };
  Kind kind = Kind::Text;
  std::string text;

  static LlmStreamEvent piece(std::string text) { return {Kind::Text, std::move(text)}; }
  static LlmStreamEvent reset() { return {Kind::Reset, {}}; }
  bool operator==(const LlmStreamEvent&) const = default;
};

namespace detail {
struct StreamChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<LlmStreamEvent> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

// The sending end of an unbounded channel; copies are further sending ends of
// the same channel. Sending never waits and is ignored once the receiver is gone.
class StreamSink {
 public:
  StreamSink(const StreamSink& other);
  StreamSink& operator=(const StreamSink& other);
  StreamSink(StreamSink&& other) noexcept;
  StreamSink& operator=(StreamSink&& other) noexcept;
  ~StreamSink();

  void send(LlmStreamEvent event) const;
  bool same_channel(const StreamSink& other) const { return state_ == other.state_; }

 private:
  friend class StreamReceiver;
  friend std::pair<StreamSink, class StreamReceiver> stream_channel();
  explicit StreamSink(std::shared_ptr<detail::StreamChannelState> state);
  void release();

  std::shared_ptr<detail::StreamChannelState> state_;
};

// The receiving end: one consumer.
class StreamReceiver {
 public:
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;
  StreamReceiver(StreamReceiver&&) noexcept = default;
  ~StreamReceiver();

  // The next event without waiting, or none.
  std::optional<LlmStreamEvent> try_recv();
  // The next event; none once every sending end is gone and nothing is queued.
  std::optional<LlmStreamEvent> recv();
  // Everything queued now.
  std::vector<LlmStreamEvent> drain();

 private:
  friend std::pair<StreamSink, StreamReceiver> stream_channel();
  explicit StreamReceiver(std::shared_ptr<detail::StreamChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StreamChannelState> state_;
};

std::pair<StreamSink, StreamReceiver> stream_channel();

inline constexpr std::string_view kChatStreamingEnv = "PARVIX_CHAT_STREAMING";

// Installs a sink on the calling thread for as long as it lives, restoring the
// previous one afterwards. Threads started meanwhile do not see it.
class ScopedStreamSink {
 public:
  explicit ScopedStreamSink(StreamSink sink);
  ~ScopedStreamSink();
  ScopedStreamSink(const ScopedStreamSink&) = delete;
  ScopedStreamSink& operator=(const ScopedStreamSink&) = delete;

 private:
  std::optional<StreamSink> previous_;
};

// Runs `op` with `sink` installed and returns its result.
template <class Op>
decltype(auto) with_sink(StreamSink sink, Op&& op) {
  ScopedStreamSink guard(std::move(sink));
  return std::forward<Op>(op)();
}

// The calling thread's sink, or none; none as well while PARVIX_CHAT_STREAMING,
// trimmed, is exactly "0" (read at every call).
std::optional<StreamSink> current_sink();

// Splits a server-sent-event body into the payloads of its "data:" lines.
class SseLines {
 public:
  // Appends a piece of the body; returns the payloads of the lines it completes.
  std::vector<std::string> push(std::string_view chunk);

 private:
  std::string buffer_;
};

}  // namespace parvix::ai::llm
