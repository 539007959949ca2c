// The fake Gemini generateContent service.
#include "parvix/testing/fake_gemini_server.hpp"

#include <nlohmann/json.hpp>

namespace parvix::testing {

namespace {

void error_reply(httplib::Response& res, int status, std::string_view reason, std::string_view message) {
  nlohmann::json body = {{"error", {{"code", status}, {"message", std::string(message)}, {"status", std::string(reason)}}}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

std::string FakeGeminiServer::text_answer(std::string_view text, int prompt_tokens, int candidate_tokens) {
  nlohmann::json body = {
      {"candidates", nlohmann::json::array({{{"content", {{"role", "model"}, {"parts", nlohmann::json::array({{{"text", std::string(text)}}})}}},
                                             {"finishReason", "STOP"}}})},
      {"usageMetadata",
       {{"promptTokenCount", prompt_tokens},
        {"candidatesTokenCount", candidate_tokens},
        {"totalTokenCount", prompt_tokens + candidate_tokens}}}};
  return body.dump();
}

FakeGeminiServer::FakeGeminiServer(std::string api_key) : api_key_(std::move(api_key)) {
  reply_ = text_answer("Hello from Gemini");
  http_.server().Post(R"(/v1beta/models/([^/:]+):generateContent)",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        if (req.get_param_value("key") != api_key_)
                          return error_reply(res, 400, "INVALID_ARGUMENT",
                                             "API key not valid. Please pass a valid API key.");
                        auto body = nlohmann::json::parse(req.body, nullptr, false);
                        if (!body.is_object() || !body.contains("contents"))
                          return error_reply(res, 400, "INVALID_ARGUMENT", "contents is required");
                        if (scripted_.answer(req, res)) return;
                        std::lock_guard lock(mu_);
                        res.set_content(reply_, "application/json");
                      });
  http_.start();
}

FakeGeminiServer::~FakeGeminiServer() { http_.stop(); }

std::string FakeGeminiServer::base_url() const { return http_.base_url(); }

void FakeGeminiServer::reply_body(std::string body) {
  std::lock_guard lock(mu_);
  reply_ = std::move(body);
}

}  // namespace parvix::testing
