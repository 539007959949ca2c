#pragma once
// A fake Anthropic Messages service on 127.0.0.1 under "/v1". It checks what
// the real one checks first: the "x-api-key" header (401 when it is not the
// expected key) and "anthropic-version" (400 when missing), and a body with a
// model, a max_tokens and a messages array (400 otherwise). Answers queued in
// scripted() come first; otherwise it answers `reply_body`, or, for a body
// with "stream": true, the server-sent events of `stream_events`, each written
// and flushed on its own.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

class FakeAnthropicServer {
 public:
  explicit FakeAnthropicServer(std::string api_key = "sk-ant-test");
  ~FakeAnthropicServer();
  FakeAnthropicServer(const FakeAnthropicServer&) = delete;
  FakeAnthropicServer& operator=(const FakeAnthropicServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>/v1
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& scripted() { return scripted_; }
  void reply_body(std::string body);
  // The events of a streamed answer, e.g. sse_event(R"({"type":"message_stop"})").
  void stream_events(std::vector<std::string> events);
  static std::string sse_event(std::string_view json);
  // A whole well-formed stream: message_start, one delta per piece, usage, message_stop.
  static std::vector<std::string> text_stream(const std::vector<std::string>& pieces, int input_tokens,
                                              int output_tokens, bool with_stop = true);

  // A Messages answer with one text block.
  static std::string text_answer(std::string_view text);

 private:
  FakeHttpServer http_;
  std::string api_key_;
  ScriptedAnswers scripted_;
  mutable std::mutex mu_;
  std::string reply_;
  std::vector<std::string> events_;
};

}  // namespace parvix::testing
