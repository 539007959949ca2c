#pragma once
// Readers of streamed model answers: the body arrives in byte pieces, is decoded
// as one UTF-8 text, cut into lines, and each line turned into stream events.
// Server-sent events of OpenAI-compatible servers and of the llama-server, and
// newline-delimited JSON, share this machinery. The readers are pure: they are
// fed pieces and asked for items; where the pieces come from is the caller's.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"

namespace parvix::ai::stream {

// Decodes byte pieces as one UTF-8 text: a character cut at the end of a piece
// is completed by the next piece; only invalid sequences become U+FFFD.
class Utf8PieceDecoder {
 public:
  std::string decode(std::string_view piece);
  // Whatever is still held back, as U+FFFD.
  std::string finish();

 private:
  std::string pending_;
};

enum class LineOutcome { Continue, End };
// Turns one line (without its line feed) into events; End stops the stream after them.
using LineHandler = std::function<LineOutcome(std::string_view line, std::vector<StreamEvent>& events)>;

class LineEventReader {
 public:
  explicit LineEventReader(LineHandler handler);

  // One piece of the body.
  void feed(std::string_view bytes);
  // The body is complete; text after the last line feed is dropped.
  void end_of_body();
  // Reading the body failed: the events of complete lines still come, then one
  // Stream error item with `text`, then the end.
  void fail(std::string text);

  // The next item, or nothing when it needs more of the body or has finished.
  std::optional<StreamItem> next_item();
  // Nothing more will come: every later next_item answers nothing.
  bool finished() const { return finished_; }

 private:
  std::optional<std::string_view> take_line();

  LineHandler handler_;
  Utf8PieceDecoder decoder_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::deque<StreamEvent> events_;
  std::optional<std::string> error_;
  bool input_closed_ = false;
  bool finished_ = false;
};

// OpenAI-compatible servers: "data: " lines with ChatCompletionChunk payloads,
// every choice, "[DONE]" ends; unreadable chunks are dropped silently.
LineEventReader openai_sse_reader();
// The llama-server: "data:" lines (blank optional) with tolerant chunks, first
// choice only, "[DONE]" ends; unreadable chunks are dropped with a warning.
LineEventReader llama_sse_reader();
// Newline-delimited JSON: `handler` sees each line trimmed, blank lines skipped.
LineEventReader ndjson_reader(LineHandler handler);

// Where the pieces of a streamed body come from; blocks until one is there.
class BodySource {
 public:
  struct Piece {
    enum class Kind { Data, End, Error };
    Kind kind = Kind::End;
    std::string bytes;  // Data: the bytes; Error: the failure's text
  };
  virtual ~BodySource() = default;
  virtual Piece next_piece() = 0;
};

// A chat stream that pulls body pieces only while its consumer asks for items.
// `keep_alive` (for example an activity guard) and the body are released when
// the stream ends or is dropped.
ChatStreamPtr make_event_stream(std::unique_ptr<BodySource> body, LineEventReader reader,
                                std::shared_ptr<void> keep_alive = {});

}  // namespace parvix::ai::stream
