#pragma once
// A fake of the maker's AI proxy on 127.0.0.1: POST
// "/api/apps/parvix/llm/complete" and GET "/api/apps/parvix/llm/status". A
// request without "Authorization: Bearer <token>" is answered 401; a
// completion body without "task_class" or "messages" 422. Answers queued in
// scripted() come first; otherwise completions answer `reply_body`.
#include <mutex>
#include <string>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

class FakeJorvServer {
 public:
  explicit FakeJorvServer(std::string token = "device-token");
  ~FakeJorvServer();
  FakeJorvServer(const FakeJorvServer&) = delete;
  FakeJorvServer& operator=(const FakeJorvServer&) = delete;

  std::string base_url() const;  // http://127.0.0.1:<port>
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& scripted() { return scripted_; }
  void reply_body(std::string body);

 private:
  bool authorised(const httplib::Request& req, httplib::Response& res) const;

  FakeHttpServer http_;
  std::string token_;
  ScriptedAnswers scripted_;
  mutable std::mutex mu_;
  std::string reply_;
};

}  // namespace parvix::testing
