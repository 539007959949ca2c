#include "parvix/ai/llama_cpp_provider.hpp"

#include <gtest/gtest.h>

#include "parvix/ai/local_admission.hpp"
#include "parvix/testing/fake_openai_server.hpp"

namespace parvix::ai {
namespace {

using testing::FakeOpenAiServer;

LocalProviderConfig llama_config(std::optional<std::string> base_url, LocalProviderKind kind = LocalProviderKind::LlamaCpp) {
  LocalProviderConfig c;
  c.kind = kind;
  c.model = "qwen3-4b-q4";
  c.base_url = std::move(base_url);
  c.connect_timeout_secs = 5;
  c.timeout_secs = 30;
  return c;
}

ChatCompletionRequest chat() {
  ChatCompletionRequest r;
  r.messages = {ChatMessage{"user", "Hi", "bob"}};
  r.response_format = ResponseFormat{"json_object"};
  return r;
}

TEST(LlamaCppProviderTest, ChatUsesTheLlamaServerDialectAndReleasesItsSlot) {
  FakeOpenAiServer server;
  server.chat_reply(200, R"({"choices":[{"message":{"role":"assistant","content":"Hello"},"finish_reason":"stop"}]})");
  auto p = LlamaCppProvider::create(llama_config(server.http().base_url() + "/")).value();
  const auto free_before = admission::permits().available();
  const auto in_flight_before = activity::in_flight();
  auto r = p->chat_completions(chat());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->model, "qwen3-4b-q4");
  EXPECT_EQ(r->id, "");
  EXPECT_EQ(r->choices.at(0).message.content, "Hello");
  EXPECT_EQ(admission::permits().available(), free_before);
  EXPECT_EQ(activity::in_flight(), in_flight_before);
  EXPECT_GT(activity::last_activity_unix(), 0u);

  auto req = server.requests().back();
  EXPECT_EQ(req.target, "/v1/chat/completions");
  EXPECT_EQ(req.body, R"({"model":"qwen3-4b-q4","messages":[{"role":"user","content":"Hi"}],"stream":false})");
}

TEST(LlamaCppProviderTest, StreamHoldsActivityUntilItEnds) {
  FakeOpenAiServer server;
  server.stream_reply(FakeOpenAiServer::events({"data:" + FakeOpenAiServer::sse_chunk("Hi").substr(5), "data: [DONE]\n"}));
  auto p = LlamaCppProvider::create(llama_config(server.http().base_url())).value();
  const auto before = activity::in_flight();
  auto s = p->chat_completions_stream(chat());
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(activity::in_flight(), before + 1);
  EXPECT_EQ((*s)->next(), std::optional<StreamItem>(StreamEvent::delta("Hi")));
  EXPECT_EQ((*s)->next(), std::optional<StreamItem>(StreamEvent::done("stop")));
  EXPECT_FALSE((*s)->next());
  s->reset();
  EXPECT_EQ(activity::in_flight(), before);
}

TEST(LlamaCppProviderTest, EmbeddingsAndFailures) {
  FakeOpenAiServer server;
  auto p = LlamaCppProvider::create(llama_config(server.http().base_url())).value();
  auto e = p->embeddings({"", std::vector<std::string>{"a", "bb"}});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->data.size(), 2u);
  EXPECT_EQ(server.requests().back().body, R"({"model":"qwen3-4b-q4","input":["a","bb"]})");

  testing::ScriptedAnswer busy;
  busy.status = 503;
  busy.body = "loading model";
  server.scripted().push(busy);
  EXPECT_EQ(p->chat_completions(chat()).error().text(), "API error (503): loading model");

  auto down = LlamaCppProvider::create(llama_config("http://127.0.0.1:1")).value();
  EXPECT_EQ(down->chat_completions(chat()).error().kind(), LocalAiErrorKind::Connection);
  EXPECT_EQ(down->health_check(), AiResult<bool>(false));
}

TEST(LlamaCppProviderTest, DefaultAddressOnlyForItsOwnKind) {
  EXPECT_EQ(LlamaCppProvider::create(llama_config(std::nullopt)).value()->base_url(), "http://127.0.0.1:8080");
  auto other = LlamaCppProvider::create(llama_config(std::nullopt, LocalProviderKind::OpenAi));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "Invalid configuration: No base URL for llama.cpp");
}

}  // namespace
}  // namespace parvix::ai
