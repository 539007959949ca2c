#pragma once
// A fake Ollama server on 127.0.0.1 with its own REST interface: "/api/tags"
// lists the installed models, "/api/chat" answers whole or as newline-delimited
// JSON pieces, "/api/embed" gives one vector per input ([index, text length]).
// Like the real server it refuses a chat or embed for a model that is not
// installed (404 "model 'x' not found") and an embed whose "input" is not a
// string or an array (400). Answers queued in scripted() come first.
#include <mutex>
#include <string>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

class FakeOllamaServer {
 public:
  FakeOllamaServer();
  ~FakeOllamaServer();
  FakeOllamaServer(const FakeOllamaServer&) = delete;
  FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& scripted() { return scripted_; }

  // Installed models: name and size. Default: llama3.2:3b.
  void installed(std::vector<std::pair<std::string, std::uint64_t>> models);
  // The body pieces of a streamed chat, each written and flushed on its own.
  void stream_pieces(std::vector<std::string> pieces);
  // The text of a whole chat answer.
  void answer_text(std::string text);

 private:
  bool is_installed(const std::string& model) const;

  FakeHttpServer http_;
  ScriptedAnswers scripted_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::uint64_t>> installed_;
  std::vector<std::string> pieces_;
  std::string answer_ = "Hello from Ollama";
};

}  // namespace parvix::testing
