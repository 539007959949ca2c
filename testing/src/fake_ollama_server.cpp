// The fake Ollama server.
#include "parvix/testing/fake_ollama_server.hpp"

#include <memory>

#include <nlohmann/json.hpp>

namespace parvix::testing {

namespace {

void not_found(httplib::Response& res, const std::string& model) {
  res.status = 404;
  res.set_content(nlohmann::json{{"error", "model '" + model + "' not found"}}.dump(), "application/json");
}

}  // namespace

FakeOllamaServer::FakeOllamaServer() {
  installed_ = {{"llama3.2:3b", 2019393189}};
  http_.server().Get("/api/tags", [this](const httplib::Request& req, httplib::Response& res) {
    if (scripted_.answer(req, res)) return;
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    std::lock_guard lock(mu_);
    for (const auto& [name, size] : installed_)
      models.push_back({{"name", name}, {"modified_at", "2026-01-01T00:00:00Z"}, {"size", size}});
    res.set_content(nlohmann::ordered_json{{"models", models}}.dump(), "application/json");
  });
  http_.server().Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
    if (scripted_.answer(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["messages"].is_array()) {
      res.status = 400;
      res.set_content(R"({"error":"invalid request"})", "application/json");
      return;
    }
    const std::string model = body.value("model", std::string());
    if (!is_installed(model)) return not_found(res, model);
    std::lock_guard lock(mu_);
    if (!body.value("stream", true)) {
      nlohmann::ordered_json reply = {{"model", model},
                                      {"created_at", "2026-01-01T00:00:00Z"},
                                      {"message", {{"role", "assistant"}, {"content", answer_}}},
                                      {"done", true},
                                      {"done_reason", "stop"},
                                      {"prompt_eval_count", 9},
                                      {"eval_count", 4}};
      res.set_content(reply.dump(), "application/json");
      return;
    }
    auto pieces = std::make_shared<std::vector<std::string>>(pieces_);
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("application/x-ndjson", [pieces, next](std::size_t, httplib::DataSink& sink) {
      if (*next < pieces->size()) {
        const auto& piece = (*pieces)[(*next)++];
        return sink.write(piece.data(), piece.size());
      }
      sink.done();
      return true;
    });
  });
  http_.server().Post("/api/embed", [this](const httplib::Request& req, httplib::Response& res) {
    if (scripted_.answer(req, res)) return;
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !(body["input"].is_array() || body["input"].is_string())) {
      res.status = 400;
      res.set_content(R"({"error":"invalid input type"})", "application/json");
      return;
    }
    const std::string model = body.value("model", std::string());
    if (!is_installed(model)) return not_found(res, model);
    nlohmann::json inputs = body["input"].is_string() ? nlohmann::json::array({body["input"]}) : body["input"];
    nlohmann::ordered_json vectors = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < inputs.size(); ++i)
      vectors.push_back({static_cast<double>(i), static_cast<double>(inputs[i].get<std::string>().size())});
    res.set_content(nlohmann::ordered_json{{"model", model}, {"embeddings", vectors}}.dump(), "application/json");
  });
  http_.start();
}

FakeOllamaServer::~FakeOllamaServer() { http_.stop(); }

std::string FakeOllamaServer::base_url() const { return http_.base_url(); }

void FakeOllamaServer::installed(std::vector<std::pair<std::string, std::uint64_t>> models) {
  std::lock_guard lock(mu_);
  installed_ = std::move(models);
}

void FakeOllamaServer::stream_pieces(std::vector<std::string> pieces) {
  std::lock_guard lock(mu_);
  pieces_ = std::move(pieces);
}

void FakeOllamaServer::answer_text(std::string text) {
  std::lock_guard lock(mu_);
  answer_ = std::move(text);
}

bool FakeOllamaServer::is_installed(const std::string& model) const {
  std::lock_guard lock(mu_);
  for (const auto& [name, size] : installed_)
    if (name == model) return true;
  return false;
}

}  // namespace parvix::testing
