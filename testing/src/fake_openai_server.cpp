#include "parvix/testing/fake_openai_server.hpp"

#include <memory>

#include <nlohmann/json.hpp>

namespace parvix::testing {

namespace {

constexpr std::size_t kEndlessEventCap = 100000;

bool asks_for_stream(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j.is_object() && j.value("stream", false) == true;
}

}  // namespace

std::string FakeOpenAiServer::sse_chunk(std::string_view content, std::optional<std::string_view> finish_reason) {
  nlohmann::ordered_json choice = {{"index", 0}, {"delta", {{"content", std::string(content)}}}};
  choice["finish_reason"] = finish_reason ? nlohmann::ordered_json(std::string(*finish_reason)) : nullptr;
  nlohmann::ordered_json chunk = {{"id", "chatcmpl-fake"},
                                  {"object", "chat.completion.chunk"},
                                  {"created", 1700000000},
                                  {"model", "fake-model"},
                                  {"choices", nlohmann::ordered_json::array({choice})}};
  return "data: " + chunk.dump() + "\n\n";
}

FakeOpenAiServer::StreamReply FakeOpenAiServer::events(std::vector<std::string> pieces, Then then) {
  StreamReply r;
  r.pieces = std::move(pieces);
  r.then = then;
  return r;
}

FakeOpenAiServer::StreamReply FakeOpenAiServer::failure(int status, std::string body) {
  StreamReply r;
  r.status = status;
  r.error_body = std::move(body);
  return r;
}

FakeOpenAiServer::FakeOpenAiServer() {
  chat_body_ = R"({"id":"chatcmpl-fake","object":"chat.completion","created":1700000000,"model":"fake-model",)"
               R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello"},"finish_reason":"stop"}],)"
               R"("usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";
  http_.server().Post(R"((.*)/chat/completions)", [this](const httplib::Request& req, httplib::Response& res) {
    if (intercept(req, res)) return;
    std::unique_lock lock(mu_);
    if (!asks_for_stream(req.body)) {
      res.status = chat_status_;
      res.set_content(chat_body_, "application/json");
      return;
    }
    const StreamReply reply = stream_;
    lock.unlock();
    res.status = reply.status;
    if (reply.status < 200 || reply.status > 299) {
      res.set_content(reply.error_body, "text/plain");
      return;
    }
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("text/event-stream", [this, reply, next](std::size_t, httplib::DataSink& sink) {
      if (*next < reply.pieces.size()) {
        const auto& piece = reply.pieces[(*next)++];
        return sink.write(piece.data(), piece.size());
      }
      switch (reply.then) {
        case Then::Close: sink.done(); return true;
        case Then::Cut: return false;
        case Then::Stall: wait_until_closing(); return false;
        case Then::Endless: {
          if (*next >= reply.pieces.size() + kEndlessEventCap) {
            sink.done();
            return true;
          }
          ++*next;
          auto event = sse_chunk("more");
          return sink.write(event.data(), event.size());
        }
      }
      return false;
    });
  });
  http_.server().Post(R"((.*)/embeddings)", [this](const httplib::Request& req, httplib::Response& res) {
    if (intercept(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("input")) {
      res.status = 400;
      res.set_content(R"({"error":{"message":"'input' is a required property","type":"invalid_request_error"}})",
                      "application/json");
      return;
    }
    std::vector<std::string> inputs;
    if (body["input"].is_string()) inputs.push_back(body["input"].get<std::string>());
    else
      for (const auto& i : body["input"]) inputs.push_back(i.is_string() ? i.get<std::string>() : std::string());
    Embedder embedder;
    {
      std::lock_guard lock(mu_);
      embedder = embedder_;
    }
    std::vector<std::vector<float>> vectors;
    if (embedder) {
      auto made = embedder(body.value("model", std::string()), inputs);
      if (!made) {
        res.status = 500;
        res.set_content(R"({"error":{"message":"embedding backend failed","type":"server_error"}})", "application/json");
        return;
      }
      vectors = std::move(*made);
    } else {
      for (std::size_t i = 0; i < inputs.size(); ++i)
        vectors.push_back({static_cast<float>(i), static_cast<float>(inputs[i].size())});
    }
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < vectors.size(); ++i)
      data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", vectors[i]}});
    nlohmann::ordered_json reply = {{"object", "list"},
                                    {"data", data},
                                    {"model", body.value("model", std::string())},
                                    {"usage", {{"prompt_tokens", 3}, {"total_tokens", 3}}}};
    res.set_content(reply.dump(), "application/json");
  });
  http_.server().Get(R"((.*)/models)", [this](const httplib::Request& req, httplib::Response& res) {
    if (intercept(req, res)) return;
    res.set_content(R"({"object":"list","data":[{"id":"fake-model","object":"model","owned_by":"fake"}]})",
                    "application/json");
  });
  http_.start();
}

void FakeOpenAiServer::embed_with(Embedder embedder) {
  std::lock_guard lock(mu_);
  embedder_ = std::move(embedder);
}

std::string FakeOpenAiServer::chat_answer(std::string_view content, std::string_view model) {
  nlohmann::ordered_json reply = {
      {"id", "chatcmpl-fake"},
      {"object", "chat.completion"},
      {"created", 1700000000},
      {"model", std::string(model)},
      {"choices", nlohmann::ordered_json::array({{{"index", 0},
                                                  {"message", {{"role", "assistant"}, {"content", std::string(content)}}},
                                                  {"finish_reason", "stop"}}})},
      {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 2}, {"total_tokens", 7}}}};
  return reply.dump();
}

void FakeOpenAiServer::require_bearer(std::string key) {
  std::lock_guard lock(mu_);
  required_key_ = std::move(key);
}

bool FakeOpenAiServer::intercept(const httplib::Request& req, httplib::Response& res) {
  std::string key;
  {
    std::lock_guard lock(mu_);
    key = required_key_;
  }
  if (!key.empty() && req.get_header_value("Authorization") != "Bearer " + key) {
    res.status = 401;
    res.set_content(R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
                    "application/json");
    return true;
  }
  return scripted_.answer(req, res);
}

FakeOpenAiServer::~FakeOpenAiServer() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  closing_cv_.notify_all();
  http_.stop();
}

std::string FakeOpenAiServer::base_url() const { return http_.base_url() + "/v1"; }

void FakeOpenAiServer::stream_reply(StreamReply reply) {
  std::lock_guard lock(mu_);
  stream_ = std::move(reply);
}

void FakeOpenAiServer::chat_reply(int status, std::string body) {
  std::lock_guard lock(mu_);
  chat_status_ = status;
  chat_body_ = std::move(body);
}

void FakeOpenAiServer::wait_until_closing() {
  std::unique_lock lock(mu_);
  closing_cv_.wait(lock, [this] { return closing_; });
}

}  // namespace parvix::testing
