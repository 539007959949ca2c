#pragma once
// A fake OpenAI-compatible model server on 127.0.0.1: whole and streamed chat
// completions, embeddings and the model list, under any path prefix ("/v1" by
// default, an Azure deployment path as well). With a required key set, a
// request without "Authorization: Bearer <key>" is answered 401 the way the
// service does. Answers queued in scripted() come first. Every request is
// recorded by the underlying FakeHttpServer.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

class FakeOpenAiServer {
 public:
  // How a streamed chat answer goes on after its scripted pieces.
  enum class Then {
    Close,    // the body ends properly
    Cut,      // the connection drops without the body's end
    Stall,    // nothing more comes until the server shuts down
    Endless,  // more events keep coming until the client goes away
  };
  struct StreamReply {
    int status = 200;
    std::vector<std::string> pieces;  // each written and flushed as one chunk (2xx)
    std::string error_body;           // the body of a status outside 2xx
    Then then = Then::Close;
  };

  FakeOpenAiServer();  // started
  ~FakeOpenAiServer();
  FakeOpenAiServer(const FakeOpenAiServer&) = delete;
  FakeOpenAiServer& operator=(const FakeOpenAiServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>/v1
  FakeHttpServer& http() { return http_; }
  std::vector<RecordedRequest> requests() const { return http_.requests(); }

  // A 2xx stream of these pieces, then `then`.
  static StreamReply events(std::vector<std::string> pieces, Then then = Then::Close);
  // A failed status with this body.
  static StreamReply failure(int status, std::string body);

  // The answer to chat requests with "stream": true.
  void stream_reply(StreamReply reply);
  // The answer to other chat requests.
  void chat_reply(int status, std::string body);
  // Requests must carry this bearer key; empty (the default) checks nothing.
  void require_bearer(std::string key);
  // Answers that take the place of the normal ones, in order.
  ScriptedAnswers& scripted() { return scripted_; }

  // A chat answer body with this content.
  static std::string chat_answer(std::string_view content, std::string_view model = "fake-model");
  // Embeddings answers carry one vector per input, [index, length of the text],
  // unless a test sets its own embedder: it gets the model and the inputs and
  // gives the vectors to answer, or nothing for a 500.
  using Embedder = std::function<std::optional<std::vector<std::vector<float>>>(
      const std::string& model, const std::vector<std::string>& inputs)>;
  void embed_with(Embedder embedder);

  // One server-sent event of a chat chunk with this content and finish reason.
  static std::string sse_chunk(std::string_view content, std::optional<std::string_view> finish_reason = {});
  static std::string sse_done() { return "data: [DONE]\n\n"; }

 private:
  void wait_until_closing();
  // Answers the request itself (scripted or refused); true when it did.
  bool intercept(const httplib::Request& req, httplib::Response& res);

  FakeHttpServer http_;
  mutable std::mutex mu_;
  std::condition_variable closing_cv_;
  bool closing_ = false;
  StreamReply stream_;
  int chat_status_ = 200;
  std::string chat_body_;
  std::string required_key_;
  ScriptedAnswers scripted_;
  Embedder embedder_;
};

}  // namespace parvix::testing
