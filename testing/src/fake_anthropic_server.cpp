// The fake Anthropic Messages service.
#include "parvix/testing/fake_anthropic_server.hpp"

#include <nlohmann/json.hpp>

namespace parvix::testing {

namespace {

void error_reply(httplib::Response& res, int status, std::string_view type, std::string_view message) {
  nlohmann::json body = {{"type", "error"}, {"error", {{"type", std::string(type)}, {"message", std::string(message)}}}};
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

std::string FakeAnthropicServer::text_answer(std::string_view text) {
  nlohmann::ordered_json body = {
      {"id", "msg_fake"},
      {"type", "message"},
      {"role", "assistant"},
      {"model", "claude-fake"},
      {"content", nlohmann::ordered_json::array({{{"type", "text"}, {"text", std::string(text)}}})},
      {"stop_reason", "end_turn"},
      {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}};
  return body.dump();
}

FakeAnthropicServer::FakeAnthropicServer(std::string api_key) : api_key_(std::move(api_key)) {
  reply_ = text_answer("Hello from the fake");
  http_.server().Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("x-api-key") != api_key_)
      return error_reply(res, 401, "authentication_error", "invalid x-api-key");
    if (!req.has_header("anthropic-version"))
      return error_reply(res, 400, "invalid_request_error", "anthropic-version: header is required");
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body.contains("max_tokens") ||
        !body.contains("messages") || !body["messages"].is_array())
      return error_reply(res, 400, "invalid_request_error", "model, max_tokens and messages are required");
    if (scripted_.answer(req, res)) return;
    std::lock_guard lock(mu_);
    if (body.value("stream", false)) {
      auto events = std::make_shared<std::vector<std::string>>(events_);
      auto next = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider("text/event-stream", [events, next](std::size_t, httplib::DataSink& sink) {
        if (*next < events->size()) {
          const auto& e = (*events)[(*next)++];
          return sink.write(e.data(), e.size());
        }
        sink.done();
        return true;
      });
      return;
    }
    res.set_content(reply_, "application/json");
  });
  http_.start();
}

FakeAnthropicServer::~FakeAnthropicServer() { http_.stop(); }

std::string FakeAnthropicServer::base_url() const { return http_.base_url() + "/v1"; }

void FakeAnthropicServer::stream_events(std::vector<std::string> events) {
  std::lock_guard lock(mu_);
  events_ = std::move(events);
}

std::string FakeAnthropicServer::sse_event(std::string_view json) {
  auto type = nlohmann::json::parse(json, nullptr, false).value("type", std::string("message"));
  return "event: " + type + "\ndata: " + std::string(json) + "\n\n";
}

std::vector<std::string> FakeAnthropicServer::text_stream(const std::vector<std::string>& pieces, int input_tokens,
                                                          int output_tokens, bool with_stop) {
  std::vector<std::string> out;
  nlohmann::json start = {{"type", "message_start"},
                          {"message", {{"model", "claude-fake"}, {"usage", {{"input_tokens", input_tokens}}}}}};
  out.push_back(sse_event(start.dump()));
  for (const auto& p : pieces) {
    nlohmann::json delta = {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", p}}}};
    out.push_back(sse_event(delta.dump()));
  }
  nlohmann::json usage = {{"type", "message_delta"}, {"usage", {{"output_tokens", output_tokens}}}};
  out.push_back(sse_event(usage.dump()));
  if (with_stop) out.push_back(sse_event(R"({"type":"message_stop"})"));
  return out;
}

void FakeAnthropicServer::reply_body(std::string body) {
  std::lock_guard lock(mu_);
  reply_ = std::move(body);
}

}  // namespace parvix::testing
