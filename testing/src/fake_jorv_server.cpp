// The fake AI proxy of the maker's cloud.
#include "parvix/testing/fake_jorv_server.hpp"

#include <nlohmann/json.hpp>

namespace parvix::testing {

FakeJorvServer::FakeJorvServer(std::string token) : token_(std::move(token)) {
  reply_ = R"({"text":"proxied answer","provider":"fake","model":"fake-large","finish_reason":"stop",)"
           R"("tokens_input":12,"tokens_output":4,"cache_read_tokens":0})";
  http_.server().Post("/api/apps/parvix/llm/complete", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("task_class") || !body.contains("messages")) {
      res.status = 422;
      res.set_content(R"({"error":"task_class and messages are required"})", "application/json");
      return;
    }
    if (scripted_.answer(req, res)) return;
    std::lock_guard lock(mu_);
    res.set_content(reply_, "application/json");
  });
  http_.server().Get("/api/apps/parvix/llm/status", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    if (scripted_.answer(req, res)) return;
    res.set_content(R"({"status":"active","plan":"team"})", "application/json");
  });
  http_.start();
}

FakeJorvServer::~FakeJorvServer() { http_.stop(); }

bool FakeJorvServer::authorised(const httplib::Request& req, httplib::Response& res) const {
  if (req.get_header_value("Authorization") == "Bearer " + token_) return true;
  res.status = 401;
  res.set_content(R"({"error":"unauthorized"})", "application/json");
  return false;
}

std::string FakeJorvServer::base_url() const { return http_.base_url(); }

void FakeJorvServer::reply_body(std::string body) {
  std::lock_guard lock(mu_);
  reply_ = std::move(body);
}

}  // namespace parvix::testing
