// Incremental readers of streamed model answers.
#include "parvix/ai/stream_reader.hpp"

#include <spdlog/spdlog.h>

#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::stream {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of a trailing sequence that is a valid start of a character but not
// yet complete; 0 when the text ends on a boundary (or on invalid bytes, which
// decode as they are).
std::size_t incomplete_tail(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
    auto lead = static_cast<unsigned char>(s[n - k]);
    if (is_continuation(lead)) continue;
    std::size_t needed = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) needed = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (needed <= k) return 0;
    if (k >= 2) {
      auto second = static_cast<unsigned char>(s[n - k + 1]);
      if (second < lo || second > hi) return 0;
    }
    return k;
  }
  return 0;
}

constexpr std::string_view kDoneMarker = "[DONE]";

LineOutcome openai_sse_line(std::string_view raw, std::vector<StreamEvent>& events) {
  std::string_view line = core::unicode::trim(raw);
  if (line.empty() || line.front() == ':' || !line.starts_with("data: ")) return LineOutcome::Continue;
  std::string_view payload = line.substr(6);
  if (payload == kDoneMarker) {
    events.push_back(StreamEvent::done("stop"));
    return LineOutcome::End;
  }
  auto chunk = json::from_text<ChatCompletionChunk>(payload);
  if (!chunk) return LineOutcome::Continue;
  for (auto& choice : chunk->choices) {
    if (choice.delta.content && !choice.delta.content->empty())
      events.push_back(StreamEvent::delta(std::move(*choice.delta.content)));
    if (choice.finish_reason) events.push_back(StreamEvent::done(std::move(*choice.finish_reason)));
  }
  return LineOutcome::Continue;
}

LineOutcome llama_sse_line(std::string_view raw, std::vector<StreamEvent>& events) {
  while (raw.ends_with('\r')) raw.remove_suffix(1);
  std::string_view line = core::unicode::trim(raw);
  if (line.size() < 5 || !line.starts_with("data:")) return LineOutcome::Continue;
  std::string_view payload = core::unicode::trim(line.substr(5));
  if (payload == kDoneMarker) {
    events.push_back(StreamEvent::done("stop"));
    return LineOutcome::End;
  }
  auto chunk = json::from_text<wire::OpenAiStreamChunk>(payload);
  if (!chunk) {
    spdlog::warn("llama_cpp: failed to parse SSE chunk: {} (payload={})",
                 json::redacted_message(chunk.error().text()), wire::truncate_for_log(payload));
    return LineOutcome::Continue;
  }
  if (chunk->choices.empty()) return LineOutcome::Continue;
  auto& first = chunk->choices.front();
  if (first.delta.content && !first.delta.content->empty())
    events.push_back(StreamEvent::delta(std::move(*first.delta.content)));
  if (first.finish_reason) events.push_back(StreamEvent::done(std::move(*first.finish_reason)));
  return LineOutcome::Continue;
}

class EventStream final : public ChatStream {
 public:
  EventStream(std::unique_ptr<BodySource> body, LineEventReader reader, std::shared_ptr<void> keep_alive)
      : body_(std::move(body)), reader_(std::move(reader)), keep_alive_(std::move(keep_alive)) {}

  std::optional<StreamItem> next() override {
    while (true) {
      if (auto item = reader_.next_item()) return item;
      if (reader_.finished() || !body_) {
        release();
        return std::nullopt;
      }
      auto piece = body_->next_piece();
      switch (piece.kind) {
        case BodySource::Piece::Kind::Data: reader_.feed(piece.bytes); break;
        case BodySource::Piece::Kind::End: reader_.end_of_body(); break;
        case BodySource::Piece::Kind::Error: reader_.fail(std::move(piece.bytes)); break;
      }
    }
  }

 private:
  void release() {
    body_.reset();
    keep_alive_.reset();
  }

  std::unique_ptr<BodySource> body_;
  LineEventReader reader_;
  std::shared_ptr<void> keep_alive_;
};

}  // namespace

std::string Utf8PieceDecoder::decode(std::string_view piece) {
  pending_.append(piece);
  std::size_t complete = pending_.size() - incomplete_tail(pending_);
  std::string_view ready(pending_.data(), complete);
  std::string out = wire::bytes_to_string(ready);
  pending_.erase(0, complete);
  return out;
}

std::string Utf8PieceDecoder::finish() {
  std::string out = wire::bytes_to_string(pending_);
  pending_.clear();
  return out;
}

LineEventReader::LineEventReader(LineHandler handler) : handler_(std::move(handler)) {}

void LineEventReader::feed(std::string_view bytes) {
  if (input_closed_ || finished_) return;
  // Drop what earlier lines used before the buffer grows again.
  if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_ += decoder_.decode(bytes);
}

void LineEventReader::end_of_body() {
  if (input_closed_) return;
  input_closed_ = true;
  buffer_ += decoder_.finish();
}

void LineEventReader::fail(std::string text) {
  if (input_closed_) return;
  input_closed_ = true;
  error_ = std::move(text);
}

std::optional<std::string_view> LineEventReader::take_line() {
  auto nl = buffer_.find('\n', consumed_);
  if (nl == std::string::npos) return std::nullopt;
  std::string_view line(buffer_.data() + consumed_, nl - consumed_);
  consumed_ = nl + 1;
  return line;
}

std::optional<StreamItem> LineEventReader::next_item() {
  while (true) {
    if (!events_.empty()) {
      StreamEvent e = std::move(events_.front());
      events_.pop_front();
      return e;
    }
    if (finished_) return std::nullopt;
    auto line = take_line();
    if (!line) {
      if (!input_closed_) return std::nullopt;  // needs more of the body
      finished_ = true;
      buffer_.clear();
      consumed_ = 0;
      if (error_) {
        auto text = std::move(*error_);
        error_.reset();
        return std::unexpected(LocalAiError::stream(std::move(text)));
      }
      return std::nullopt;
    }
    std::vector<StreamEvent> made;
    LineOutcome outcome = handler_(*line, made);
    for (auto& e : made) events_.push_back(std::move(e));
    if (outcome == LineOutcome::End) {
      finished_ = true;
      input_closed_ = true;
      error_.reset();
      buffer_.clear();
      consumed_ = 0;
    }
  }
}

LineEventReader openai_sse_reader() { return LineEventReader(openai_sse_line); }

LineEventReader llama_sse_reader() { return LineEventReader(llama_sse_line); }

LineEventReader ndjson_reader(LineHandler handler) {
  return LineEventReader([handler = std::move(handler)](std::string_view raw, std::vector<StreamEvent>& events) {
    std::string_view line = core::unicode::trim(raw);
    if (line.empty()) return LineOutcome::Continue;
    return handler(line, events);
  });
}

ChatStreamPtr make_event_stream(std::unique_ptr<BodySource> body, LineEventReader reader,
                                std::shared_ptr<void> keep_alive) {
  return std::make_unique<EventStream>(std::move(body), std::move(reader), std::move(keep_alive));
}

}  // namespace parvix::ai::stream
