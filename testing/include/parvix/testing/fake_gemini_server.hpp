#pragma once
// A fake Gemini API on 127.0.0.1: POST "/v1beta/models/<model>:generateContent"
// with the key in the query parameter "key". Like the real service it answers
// 400 "API key not valid" for another key and 400 for a body without
// "contents". Answers queued in scripted() come first; otherwise it answers
// `reply_body`.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

class FakeGeminiServer {
 public:
  explicit FakeGeminiServer(std::string api_key = "gemini-test-key");
  ~FakeGeminiServer();
  FakeGeminiServer(const FakeGeminiServer&) = delete;
  FakeGeminiServer& operator=(const FakeGeminiServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& scripted() { return scripted_; }
  void reply_body(std::string body);

  // An answer with one candidate text and its usage counts.
  static std::string text_answer(std::string_view text, int prompt_tokens = 8, int candidate_tokens = 2);

 private:
  FakeHttpServer http_;
  std::string api_key_;
  ScriptedAnswers scripted_;
  mutable std::mutex mu_;
  std::string reply_;
};

}  // namespace parvix::testing
