#include "parvix/ai/ollama_provider.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_ollama_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::ai {
namespace {

using testing::FakeOllamaServer;
using testing::ScriptedAnswer;
using V = std::vector<std::string>;

LocalProviderConfig ollama_config(std::optional<std::string> base_url, std::string model = "llama3.2:3b") {
  LocalProviderConfig c;
  c.kind = LocalProviderKind::Ollama;
  c.model = std::move(model);
  c.base_url = std::move(base_url);
  c.connect_timeout_secs = 5;
  c.timeout_secs = 30;
  return c;
}

ChatCompletionRequest chat(std::string model = {}) {
  ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages = {ChatMessage{"user", "Hi", "bob"}};
  return r;
}

V drain(ChatStream& s) {
  V out;
  while (auto item = s.next()) {
    if (!*item) out.push_back("!:" + item->error().text());
    else out.push_back((item->value().is_delta() ? "D:" : "E:") + item->value().text);
  }
  return out;
}

std::string line(std::string_view content, bool done = false, std::string_view reason = {}) {
  nlohmann::json j = {{"model", "llama3.2:3b"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}};
  if (!reason.empty()) j["done_reason"] = reason;
  return j.dump() + "\n";
}

class OllamaTest : public ::testing::Test {
 protected:
  FakeOllamaServer server;
  testing::FakeClock clock;
  std::unique_ptr<OllamaProvider> provider = OllamaProvider::create(ollama_config(server.base_url() + "//"), clock).value();
};

TEST_F(OllamaTest, ChatSendsOllamasBodyAndBuildsTheAnswer) {
  auto request = chat();
  request.max_tokens = 256;
  request.stop = V{"x"};
  request.response_format = ResponseFormat{"json_object"};
  auto r = provider->chat_completions(request);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->object, "chat.completion");
  EXPECT_EQ(r->model, "llama3.2:3b");
  EXPECT_EQ(r->created, 1767225600u);
  EXPECT_TRUE(r->id.starts_with("ollama-")) << r->id;
  EXPECT_EQ(r->choices.at(0).message, ChatMessage::assistant("Hello from Ollama"));
  EXPECT_EQ(r->choices.at(0).finish_reason, "stop");
  EXPECT_EQ(r->usage, (Usage{9, 4, 13, std::nullopt, std::nullopt}));

  auto req = server.requests().back();
  EXPECT_EQ(req.target, "/api/chat");
  EXPECT_EQ(req.header("Authorization"), "");
  EXPECT_EQ(req.body,
            R"({"model":"llama3.2:3b","messages":[{"role":"user","content":"Hi"}],"stream":false,"options":{"num_predict":256}})");

  request = chat();
  request.temperature = 0.7f;
  request.top_p = 0.9f;
  ASSERT_TRUE(provider->chat_completions(request));
  EXPECT_NE(server.requests().back().body.find(R"("options":{"temperature":0.7,"top_p":0.9})"), std::string::npos);
}

TEST_F(OllamaTest, ChatFailuresByKind) {
  auto missing = provider->chat_completions(chat("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Model not found: x");

  ScriptedAnswer plain;
  plain.status = 404;
  plain.body = "no such route";
  server.scripted().push(plain);
  auto api = provider->chat_completions(chat());
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().text(), "API error (404): no such route");

  ScriptedAnswer caps;
  caps.status = 500;
  caps.body = "MODEL NOT FOUND";
  server.scripted().push(caps);
  EXPECT_EQ(provider->chat_completions(chat()).error().kind(), LocalAiErrorKind::ApiError);

  ScriptedAnswer garbled;
  garbled.body = R"({"model":"m","message":{"role":"assistant"},"done":true})";
  server.scripted().push(garbled);
  EXPECT_EQ(provider->chat_completions(chat()).error().kind(), LocalAiErrorKind::Connection);
}

TEST_F(OllamaTest, StreamSplitMidLineEndsInExactlyOneDone) {
  const std::string all = line("Hel") + "\r\n" + line("lo") + line("", true, "stop") + line("after");
  const auto cut = all.find("lo\"") + 1;
  server.stream_pieces({all.substr(0, 7), all.substr(7, cut - 7), all.substr(cut)});
  auto s = provider->chat_completions_stream(chat());
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(drain(**s), (V{"D:Hel", "D:lo", "E:stop"}));
  EXPECT_NE(server.requests().back().body.find(R"("stream":true)"), std::string::npos);
}

TEST_F(OllamaTest, StreamSkipsBadLinesAndEndsWithoutDoneWhenTheBodyDoes) {
  server.stream_pieces({"{\"error\":\"boom\"}\n", "not json\n", line("x", true), line("y")});
  auto s = provider->chat_completions_stream(chat());
  ASSERT_TRUE(s);
  EXPECT_EQ(drain(**s), (V{"D:x", "E:stop"}));

  server.stream_pieces({line("partial"), R"({"model":"m","message":{"role":"a","content":"cut"},"done":true})"});
  s = provider->chat_completions_stream(chat());
  ASSERT_TRUE(s);
  EXPECT_EQ(drain(**s), V{"D:partial"});

  auto refused = provider->chat_completions_stream(chat("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "API error (404): HTTP status client error (404 Not Found)");
}

TEST_F(OllamaTest, EmbeddingsAlwaysSendAnArray) {
  auto e = provider->embeddings({"", std::string("one")});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(server.requests().back().body, R"({"model":"llama3.2:3b","input":["one"]})");
  auto many = provider->embeddings({"llama3.2:3b", V{"a", "bb", "ccc"}});
  ASSERT_TRUE(many);
  ASSERT_EQ(many->data.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(many->data[i], (EmbeddingData{"embedding", i, {float(i), float(i + 1)}}));
  EXPECT_FALSE(many->usage);
  EXPECT_EQ(provider->embeddings({"nomic", std::string("x")}).error().kind(), LocalAiErrorKind::ApiError);
}

TEST_F(OllamaTest, ModelListAndHealth) {
  auto models = provider->list_models();
  ASSERT_TRUE(models);
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"llama3.2:3b", "model", "ollama", std::nullopt}}));
  EXPECT_EQ(provider->health_check(), AiResult<bool>(true));

  ScriptedAnswer down;
  down.status = 500;
  server.scripted().push(down);
  auto failed = provider->list_models();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "Provider not available: Ollama is not installed or not running. Install from: https://ollama.com/download");

  testing::LogCapture logs;
  server.scripted().push(down);
  EXPECT_EQ(provider->health_check(), AiResult<bool>(false));
  EXPECT_TRUE(logs.contains("Health check failed: 500 Internal Server Error"));
  auto nobody = OllamaProvider::create(ollama_config("http://127.0.0.1:1")).value();
  EXPECT_EQ(nobody->health_check(), AiResult<bool>(false));
  EXPECT_TRUE(logs.contains("Ollama not running. Start with: ollama serve"));
  EXPECT_EQ(nobody->list_models().error().kind(), LocalAiErrorKind::Connection);
}

TEST(OllamaConfig, DefaultAddressesByKind) {
  auto c = ollama_config(std::nullopt);
  EXPECT_TRUE(OllamaProvider::create(c));
  c.kind = LocalProviderKind::Jorv;
  auto p = OllamaProvider::create(c);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "Invalid configuration: No base URL for Ollama");
}

TEST(OllamaCatalog, MatchDownloadedSize) {
  const std::map<std::string, std::uint64_t> installed{{"llama3.2:1b", 4200}};
  for (auto name : {"llama3.2:1b", "LLAMA3.2:1B", "llama3.2", "llama3"})
    EXPECT_EQ(match_downloaded_size(name, installed), 4200u) << name;
  for (auto name : {"llama3.2:3b", "mistral"}) EXPECT_FALSE(match_downloaded_size(name, installed)) << name;
  EXPECT_FALSE(match_downloaded_size("mistral:7b", {{"mistral:latest", 1}}));

  auto tags = core::json::from_text<OllamaTagsResponse>(R"({"models":[{"name":"a","size":5},{"name":"b"}]})");
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->models, (std::vector<OllamaTagEntry>{{"a", 5}, {"b", std::nullopt}}));
  EXPECT_FALSE(core::json::from_text<OllamaTagsResponse>(R"({"models":[{"name":"a"},{"size":1}]})"));
}

}  // namespace
}  // namespace parvix::ai
