#include "parvix/ai/openai_compatible_provider.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai {
namespace {

using testing::FakeOpenAiServer;
using testing::ScriptedAnswer;
using V = std::vector<std::string>;

LocalProviderConfig local_config(LocalProviderKind kind, std::optional<std::string> base_url,
                                 std::string model = "qwen3-4b") {
  LocalProviderConfig c;
  c.kind = kind;
  c.model = std::move(model);
  c.base_url = std::move(base_url);
  c.api_key = "unused-key";
  c.connect_timeout_secs = 5;
  c.timeout_secs = 30;
  return c;
}

ChatCompletionRequest chat(std::string model = {}) {
  ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages = {ChatMessage::user("Hi")};
  return r;
}

ScriptedAnswer answer(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

V drain(ChatStream& s) {
  V out;
  while (auto item = s.next()) {
    if (!*item) out.push_back("!:" + item->error().text());
    else out.push_back((item->value().is_delta() ? "D:" : "E:") + item->value().text);
  }
  return out;
}

class LemonadeTest : public ::testing::Test {
 protected:
  FakeOpenAiServer server;
  std::unique_ptr<LemonadeProvider> provider =
      LemonadeProvider::create(local_config(LocalProviderKind::Lemonade, server.base_url() + "//")).value();
};

TEST_F(LemonadeTest, RecordsGoAsTheyAreWithTheConfiguredModel) {
  server.chat_reply(200, FakeOpenAiServer::chat_answer("Hi!"));
  auto request = chat();
  request.response_format = ResponseFormat{"json_object"};
  request.cacheable_prefix = "ctx";
  auto r = provider->chat_completions(request);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->choices.at(0).message.content, "Hi!");
  auto req = server.requests().back();
  EXPECT_EQ(req.target, "/v1/chat/completions");
  EXPECT_EQ(req.header("Authorization"), "");
  EXPECT_EQ(req.body,
            R"({"model":"qwen3-4b","messages":[{"role":"user","content":"Hi"}],"stream":false,)"
            R"("response_format":{"type":"json_object"},"cacheable_prefix":"ctx"})");

  auto e = provider->embeddings({"embed-model", std::string("one")});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(server.requests().back().body, R"({"model":"embed-model","input":"one"})");
  auto models = provider->list_models();
  ASSERT_TRUE(models);
  EXPECT_EQ(models->at(0).id, "fake-model");
  EXPECT_EQ(provider->name(), "Lemonade");
}

TEST_F(LemonadeTest, FailuresKeepTheStatusAndTheBody) {
  server.scripted().push(answer(404, "model not loaded"));
  EXPECT_EQ(provider->chat_completions(chat()).error().text(), "API error (404): model not loaded");

  server.scripted().push(answer(200, R"({"error":{"message":"out of memory","type":"server_error"}})"));
  EXPECT_EQ(provider->chat_completions(chat()).error().text(),
            "API error (200): Provider error: out of memory (server_error)");
  server.scripted().push(answer(200, R"({"error":{"type":"overloaded"}})"));
  EXPECT_EQ(provider->embeddings({"", std::string("x")}).error().message(), "Provider error: overloaded");

  const std::string junk(1000, '{');
  server.scripted().push(answer(200, junk));
  auto bad = provider->chat_completions(chat());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("Failed to parse chat response: ")) << bad.error().message();
  EXPECT_TRUE(bad.error().message().ends_with(". Body: " + junk.substr(0, 400) + "...")) << bad.error().message();

  server.scripted().push(answer(200, R"({"error":"plain string"})"));
  EXPECT_TRUE(provider->list_models().error().message().starts_with("Failed to parse models response: "));

  auto down = LemonadeProvider::create(local_config(LocalProviderKind::Lemonade, "http://127.0.0.1:1/api/v1")).value();
  EXPECT_EQ(down->chat_completions(chat()).error().kind(), LocalAiErrorKind::Connection);
}

TEST_F(LemonadeTest, StreamsEventsAndRefusesWithTheWholeBody) {
  server.stream_reply(FakeOpenAiServer::events({FakeOpenAiServer::sse_chunk("Hel"),
                                                ": keep-alive\n\n", FakeOpenAiServer::sse_chunk("lo", "stop"),
                                                FakeOpenAiServer::sse_done()}));
  auto s = provider->chat_completions_stream(chat());
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(drain(**s), (V{"D:Hel", "D:lo", "E:stop", "E:stop"}));
  EXPECT_NE(server.requests().back().body.find(R"("stream":true)"), std::string::npos);

  const std::string long_body(600, 'x');
  server.stream_reply(FakeOpenAiServer::failure(500, long_body));
  auto refused = provider->chat_completions_stream(chat());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LocalAiError::api_error(500, long_body));
}

TEST_F(LemonadeTest, HealthCheck) {
  testing::LogCapture logs;
  EXPECT_EQ(provider->health_check(), AiResult<bool>(true));
  server.scripted().push(answer(204, ""));
  EXPECT_EQ(provider->health_check(), AiResult<bool>(true));
  server.scripted().push(answer(503, ""));
  EXPECT_EQ(provider->health_check(), AiResult<bool>(false));
  EXPECT_TRUE(logs.contains("Health check failed: 503 Service Unavailable"));
  auto down = LemonadeProvider::create(local_config(LocalProviderKind::Lemonade, "http://127.0.0.1:1")).value();
  EXPECT_EQ(down->health_check(), AiResult<bool>(false));
  EXPECT_TRUE(logs.contains("Health check error: "));
}

TEST(LemonadeConfig, DefaultAddressOnlyForKindsThatHaveOne) {
  auto p = LemonadeProvider::create(local_config(LocalProviderKind::Lemonade, std::nullopt));
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->base_url(), "http://localhost:13305/api/v1");
  auto none = LemonadeProvider::create(local_config(LocalProviderKind::Embedded, std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Invalid configuration: No base URL for Lemonade");
}

TEST(ErrorExtraction, OpenAiStyleErrorObjects) {
  EXPECT_EQ(extract_error_message(R"({"error":{"message":"m","type":"t"}})"), "m (t)");
  EXPECT_EQ(extract_error_message(R"({"error":{"message":"m","type":5}})"), "m");
  EXPECT_EQ(extract_error_message(R"({"error":{"type":"t"}})"), "t");
  for (auto body : {R"({"error":"plain"})", R"({"error":{}})", R"([1])", "nope", R"({"ok":true})"})
    EXPECT_FALSE(extract_error_message(body)) << body;
}

TEST(FoundryBaseUrl, NormalisedFromTheEnvironmentConfigurationOrDefault) {
  testing::ScopedEnv env;
  env.unset("PARVIX_FOUNDRY_BASE_URL");
  struct Case {
    std::optional<std::string> configured;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "http://127.0.0.1:5273/v1"},
                                         {"  http://127.0.0.1:6000//  ", "http://127.0.0.1:6000/v1"},
                                         {"http://127.0.0.1:6000/v1/", "http://127.0.0.1:6000/v1"},
                                         {"http://localhost:1/openai", "http://localhost:1/openai"},
                                         {"http://localhost:1/api/x", "http://localhost:1/api/x"},
                                         {"http://localhost:1/api/", "http://localhost:1/api/v1"},
                                         {"http://localhost:1/V1", "http://localhost:1/V1/v1"},
                                         {"///", "/v1"},
                                         {"   ", "http://127.0.0.1:5273/v1"}})
    EXPECT_EQ(foundry_http_base_url(c.configured), c.want) << c.configured.value_or("<none>");
  env.set("PARVIX_FOUNDRY_BASE_URL", "http://127.0.0.1:7000");
  EXPECT_EQ(foundry_http_base_url("http://127.0.0.1:6000"), "http://127.0.0.1:7000/v1");
  env.set("PARVIX_FOUNDRY_BASE_URL", " ");
  EXPECT_EQ(foundry_http_base_url("http://127.0.0.1:6000"), "http://127.0.0.1:6000/v1");
}

TEST(FoundryProvider, TalksToItsServiceWithoutAnyProxy) {
  FakeOpenAiServer server;
  testing::ScopedEnv env;
  env.unset("PARVIX_FOUNDRY_BASE_URL");
  testing::LogCapture logs;
  // The fake's address must go direct even if it were not loopback: no proxy at all.
  for (auto name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, "http://127.0.0.1:1");
  auto p = FoundryHttpProvider::create(local_config(LocalProviderKind::FoundryLocal, server.http().base_url())).value();
  EXPECT_EQ(p->name(), "Foundry Local (HTTP)");
  EXPECT_EQ(p->base_url(), server.base_url());
  EXPECT_TRUE(logs.contains("Foundry Local HTTP provider initialized"));
  auto r = p->chat_completions(chat());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(logs.contains("Foundry HTTP chat completion URL: " + server.base_url() + "/chat/completions"));
  EXPECT_EQ(p->health_check(), AiResult<bool>(true));
}

}  // namespace
}  // namespace parvix::ai
