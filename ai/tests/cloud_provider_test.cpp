#include "parvix/ai/cloud_provider.hpp"

#include <gtest/gtest.h>

#include "parvix/ai/request_hints.hpp"
#include "parvix/testing/fake_anthropic_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai {
namespace {

using testing::FakeAnthropicServer;
using testing::FakeOpenAiServer;
using testing::ScriptedAnswer;

LocalProviderConfig cloud_config(LocalProviderKind kind, std::optional<std::string> base_url,
                                 std::optional<std::string> key = "sk-test", std::string model = "gpt-4o") {
  LocalProviderConfig c;
  c.kind = kind;
  c.model = std::move(model);
  c.base_url = std::move(base_url);
  c.api_key = std::move(key);
  c.connect_timeout_secs = 5;
  c.timeout_secs = 30;
  c.is_cloud = true;
  return c;
}

std::unique_ptr<CloudProvider> make(LocalProviderConfig c) {
  auto p = CloudProvider::create(std::move(c));
  EXPECT_TRUE(p) << p.error().text();
  return p ? std::move(*p) : nullptr;
}

ChatCompletionRequest chat(std::vector<ChatMessage> messages, std::string model = {}) {
  ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages = std::move(messages);
  return r;
}

ScriptedAnswer answer(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

class OpenAiCloudTest : public ::testing::Test {
 protected:
  FakeOpenAiServer server;
  void SetUp() override { server.require_bearer("sk-test"); }
};

TEST_F(OpenAiCloudTest, ChatGoesToTheTrimmedBaseWithBearerAndTheCloudBody) {
  server.chat_reply(200, FakeOpenAiServer::chat_answer("Hi there", "gpt-4o-2024"));
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.http().base_url() + "/v1//"));
  auto request = chat({ChatMessage::system("Be brief"), ChatMessage{"user", "Hi", "alice"}});
  request.temperature = 0.7f;
  request.max_tokens = 256;
  request.top_p = 0.9f;
  request.stop = std::vector<std::string>{"END"};
  request.stream = true;
  request.response_format = ResponseFormat{"json_object"};
  request.cacheable_prefix = "prefix";

  auto r = p->chat_completions(request);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->object, "chat.completion");
  EXPECT_EQ(r->model, "gpt-4o-2024");
  ASSERT_EQ(r->choices.size(), 1u);
  EXPECT_EQ(r->choices[0].message, ChatMessage::assistant("Hi there"));
  EXPECT_EQ(r->choices[0].finish_reason, "stop");
  EXPECT_EQ(r->usage, (Usage{5, 2, 7, std::nullopt, std::nullopt}));

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(reqs[0].header("api-key"), "");
  EXPECT_EQ(reqs[0].body,
            R"({"model":"gpt-4o","messages":[{"role":"system","content":"Be brief"},{"role":"user","content":"Hi"}],)"
            R"("temperature":0.7,"max_completion_tokens":256,"stream":false,"top_p":0.9,"stop":["END"]})");
}

TEST_F(OpenAiCloudTest, AzureDeploymentUrlIsUsedUnchangedWithBothKeyHeaders) {
  const std::string base =
      server.http().base_url() + "/openai/deployments/gpt4/chat/completions?api-version=2024-02-01";
  auto p = make(cloud_config(LocalProviderKind::AzureOpenAi, base));
  ASSERT_TRUE(p->chat_completions(chat({ChatMessage::user("Hi")})));
  EmbeddingsRequest e{"", std::vector<std::string>{"a", "bb"}};
  auto emb = p->embeddings(e);
  ASSERT_TRUE(emb) << emb.error().text();

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/openai/deployments/gpt4/chat/completions?api-version=2024-02-01");
  EXPECT_EQ(reqs[1].target, "/openai/deployments/gpt4/embeddings?api-version=2024-02-01");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(r.header("api-key"), "sk-test");
  }
}

TEST_F(OpenAiCloudTest, FailedStatusesReadWithTheirPhraseAndWholeBody) {
  server.scripted().push(answer(429, "slow down"));
  server.scripted().push(answer(503, ""));
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.base_url()));
  auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "OpenAI: HTTP 429 Too Many Requests: slow down");
  auto e = p->embeddings({"text-embedding-3-small", std::string("x")});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "OpenAI: Embeddings HTTP 503 Service Unavailable: ");
}

TEST_F(OpenAiCloudTest, UnreadableAnswersAreParseFailures) {
  auto p = make(cloud_config(LocalProviderKind::GoogleGemini, server.base_url()));
  for (std::string body : {R"({"id":"x"})",
                           R"({"choices":[{"message":{"role":"assistant","content":null}}]})", "not json"}) {
    server.scripted().push(answer(200, body));
    auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().provider_name(), "Google Gemini");
    EXPECT_TRUE(r.error().message().starts_with("Failed to parse response: ")) << r.error().message();
  }
  // Gemini's key travels in the Authorization header only, never in the URL.
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test");
  // A lean answer reads with defaults; no usage stays no usage.
  server.scripted().push(answer(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"));
  auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "");
  EXPECT_EQ(r->model, "");
  EXPECT_FALSE(r->usage);
  EXPECT_FALSE(r->choices.at(0).finish_reason);
}

TEST_F(OpenAiCloudTest, TemperatureIsLeftOutForModelsThatRejectIt) {
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.base_url()));
  for (std::string model : {"claude-opus-4-7", "claude-sonnet-4-6-latest", "claude-opus-5", "gpt-4o"}) {
    auto request = chat({ChatMessage::user("Hi")}, model);
    request.temperature = 0.2f;
    ASSERT_TRUE(p->chat_completions(request));
    const bool sent = server.requests().back().body.find("\"temperature\":0.2") != std::string::npos;
    EXPECT_EQ(sent, model == "gpt-4o") << model;
  }
}

TEST_F(OpenAiCloudTest, EmbeddingsKeepReplyOrderAndFillDefaults) {
  server.scripted().push(answer(
      200, R"({"data":[{"index":1,"embedding":[1,2]},{"object":"embedding","index":0,"embedding":[0.5]}],)"
           R"("usage":{"prompt_tokens":4,"total_tokens":4}})"));
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.base_url(), "sk-test", "text-embedding-3-small"));
  auto e = p->embeddings({"", std::vector<std::string>{"a", "b"}});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->object, "list");
  EXPECT_EQ(e->model, "text-embedding-3-small");
  ASSERT_EQ(e->data.size(), 2u);
  EXPECT_EQ(e->data[0], (EmbeddingData{"embedding", 1, {1.0f, 2.0f}}));
  EXPECT_EQ(e->data[1].index, 0u);
  EXPECT_EQ(e->usage, (Usage{4, std::nullopt, 4, std::nullopt, std::nullopt}));
  EXPECT_EQ(server.requests().back().body, R"({"model":"text-embedding-3-small","input":["a","b"]})");
}

TEST_F(OpenAiCloudTest, WhatNeedsNoRequestSendsNone) {
  auto gemini = make(cloud_config(LocalProviderKind::GoogleGemini, server.base_url()));
  auto e = gemini->embeddings({"", std::string("x")});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "Google Gemini: Google Gemini does not have an OpenAI-compatible embeddings endpoint");
  EXPECT_FALSE(gemini->supports_embeddings());
  auto s = gemini->chat_completions_stream(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Streaming not yet implemented for cloud providers in agent context");
  auto models = gemini->list_models();
  ASSERT_TRUE(models);
  EXPECT_EQ(*models, (std::vector<ModelInfo>{{"gpt-4o", "model", "Google Gemini", std::nullopt}}));
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OpenAiCloudTest, HealthCheckAsksForModelsAndNeverFails) {
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.base_url() + "/"));
  EXPECT_EQ(p->health_check(), AiResult<bool>(true));
  EXPECT_EQ(server.requests().back().target, "/v1/models");
  server.scripted().push(answer(401, "no"));
  EXPECT_EQ(p->health_check(), AiResult<bool>(false));
  auto down = make(cloud_config(LocalProviderKind::OpenAi, "http://127.0.0.1:1/v1"));
  EXPECT_EQ(down->health_check(), AiResult<bool>(false));
}

TEST_F(OpenAiCloudTest, LoopbackCallsBypassAConfiguredProxy) {
  testing::ScopedEnv env;
  for (auto name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.set(name, "http://127.0.0.1:1");
  env.unset("NO_PROXY").unset("no_proxy");
  auto p = make(cloud_config(LocalProviderKind::OpenAi, server.base_url()));
  auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_TRUE(r) << r.error().text();
}

TEST(CloudProviderConfig, ConstructionFailures) {
  auto no_key = CloudProvider::create(cloud_config(LocalProviderKind::AzureOpenAi, "https://x.example", std::nullopt));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().text(),
            "Invalid configuration: Azure OpenAI requires an API key. Set it in Settings → AI Configuration.");
  auto bad_key = CloudProvider::create(cloud_config(LocalProviderKind::Anthropic, std::nullopt, "sk\nx"));
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().text(), "Invalid configuration: Invalid API key format");
  EXPECT_TRUE(CloudProvider::create(cloud_config(LocalProviderKind::OpenAi, std::nullopt, "")));
  EXPECT_TRUE(CloudProvider::create(cloud_config(LocalProviderKind::Anthropic, std::nullopt, "a\tb")));
}

TEST(CloudProviderConfig, KeyNeverTravelsOverPlainHttpToARemoteHost) {
  for (std::string url : {"http://api.example.com/v1", "HTTP://10.0.0.5:8080/v1"}) {
    for (auto kind : {LocalProviderKind::OpenAi, LocalProviderKind::Anthropic}) {
      auto p = CloudProvider::create(cloud_config(kind, url));
      ASSERT_FALSE(p) << url;
      EXPECT_EQ(p.error().kind(), LocalAiErrorKind::InvalidConfig);
      EXPECT_EQ(p.error().text().find("sk-test"), std::string::npos);
    }
  }
  EXPECT_TRUE(CloudProvider::create(cloud_config(LocalProviderKind::OpenAi, "https://api.example.com/v1")));
  EXPECT_TRUE(CloudProvider::create(cloud_config(LocalProviderKind::OpenAi, "http://localhost:9/v1")));
}

TEST(CloudProviderConfig, AzureWithoutBaseUrlFailsAtTheClient) {
  auto p = make(cloud_config(LocalProviderKind::AzureOpenAi, std::nullopt));
  EXPECT_EQ(p->base_url(), "");
  auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().provider_name(), "Azure OpenAI");
  EXPECT_NE(r.error().message().find("invalid URL"), std::string::npos) << r.error().message();
  EXPECT_EQ(default_base_url_for(LocalProviderKind::OpenAi), "https://api.openai.com/v1");
  EXPECT_EQ(default_base_url_for(LocalProviderKind::GoogleGemini),
            "https://generativelanguage.googleapis.com/v1beta/openai");
}

// --- Anthropic

class AnthropicTest : public ::testing::Test {
 protected:
  FakeAnthropicServer server;
  std::unique_ptr<CloudProvider> provider =
      make(cloud_config(LocalProviderKind::Anthropic, server.base_url() + "/", "sk-ant-test", "claude-3-5-sonnet"));

  nlohmann::json last_body() const { return nlohmann::json::parse(server.requests().back().body); }
};

TEST_F(AnthropicTest, SystemMessagesBecomeOneCachedBlockWithTheServiceHeaders) {
  auto r = provider->chat_completions(
      chat({ChatMessage::system("A"), ChatMessage::user("Hi"), ChatMessage::system("B")}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->choices.at(0).message.content, "Hello from the fake");
  EXPECT_EQ(r->choices.at(0).finish_reason, "end_turn");

  auto req = server.requests().back();
  EXPECT_EQ(req.target, "/v1/messages");
  EXPECT_EQ(req.header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(req.header("Authorization"), "");
  EXPECT_EQ(req.body,
            R"({"max_tokens":4096,"messages":[{"content":[{"text":"Hi","type":"text"}],"role":"user"}],)"
            R"("model":"claude-3-5-sonnet","system":[{"cache_control":{"type":"ephemeral"},"text":"A\n\nB","type":"text"}]})");
}

TEST_F(AnthropicTest, OnlyTheFirstBlockIsCachedAndNothingWhenCachingIsOff) {
  auto request = chat({ChatMessage::system("  rules  "), ChatMessage::user("Hi")});
  request.cacheable_prefix = "  shared context ";
  ASSERT_TRUE(provider->chat_completions(request));
  EXPECT_EQ(last_body()["system"], nlohmann::json::parse(
                                       R"([{"type":"text","text":"shared context","cache_control":{"type":"ephemeral"}},)"
                                       R"({"type":"text","text":"rules"}])"));
  ASSERT_TRUE(request_hints::with_prompt_cache_disabled([&] { return provider->chat_completions(request); }));
  EXPECT_EQ(last_body()["system"],
            nlohmann::json::parse(R"([{"type":"text","text":"shared context"},{"type":"text","text":"rules"}])"));

  // Blank prefix and blank system: no system key at all; only system messages: no messages.
  auto blank = chat({ChatMessage::system("   ")});
  blank.cacheable_prefix = " ";
  blank.max_tokens = 0;
  ASSERT_TRUE(provider->chat_completions(blank));
  EXPECT_FALSE(last_body().contains("system"));
  EXPECT_EQ(last_body()["messages"], nlohmann::json::array());
  EXPECT_EQ(last_body()["max_tokens"], 0);
}

TEST_F(AnthropicTest, SamplingValuesAreWidenedAndTemperatureDroppedForNewerModels) {
  auto request = chat({ChatMessage::user("Hi")});
  request.temperature = 0.7f;
  request.top_p = 0.5f;
  request.stop = std::vector<std::string>{"###"};
  ASSERT_TRUE(provider->chat_completions(request));
  auto body = server.requests().back().body;
  EXPECT_NE(body.find(R"("temperature":0.699999988079071)"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("stop_sequences":["###"])"), std::string::npos) << body;

  request.model = "claude-sonnet-4-6-20260101";
  ASSERT_TRUE(provider->chat_completions(request));
  EXPECT_FALSE(last_body().contains("temperature"));
  EXPECT_EQ(last_body()["top_p"], 0.5);
}

TEST_F(AnthropicTest, MixedBlocksGiveTheTextsAndCacheUsageIsReported) {
  server.reply_body(
      R"({"id":"msg_1","content":[{"type":"text","text":"Hello, "},{"type":"tool_use","id":"t","name":"f","input":{}},)"
      R"("skip",{"text":"world"},{"type":"text","text":"!"}],)"
      R"("usage":{"input_tokens":20,"output_tokens":5,"cache_creation_input_tokens":0,"cache_read_input_tokens":1200}})");
  testing::LogCapture logs;
  auto r = provider->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "msg_1");
  EXPECT_EQ(r->model, "claude-3-5-sonnet");
  EXPECT_EQ(r->choices.at(0).message.content, "Hello, world!");
  EXPECT_FALSE(r->choices.at(0).finish_reason);
  EXPECT_EQ(r->usage, (Usage{20, 5, 25, 0, 1200}));
  EXPECT_EQ(logs.count("anthropic cache usage"), 1u);
  EXPECT_TRUE(logs.contains("cache_read_tokens=1200"));

  server.reply_body(R"({"content":[]})");
  auto bare = provider->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->usage, (Usage{0, std::nullopt, 0, 0, 0}));
  EXPECT_EQ(logs.count("anthropic cache usage"), 1u);
}

TEST_F(AnthropicTest, ServiceRefusalsAreErrorsButA400CountsAsHealthy) {
  server.scripted().push(answer(400, R"({"type":"error","error":{"type":"invalid_request_error"}})"));
  auto r = provider->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            R"(Anthropic: HTTP 400 Bad Request: {"type":"error","error":{"type":"invalid_request_error"}})");
  server.scripted().push(answer(400, "{}"));
  EXPECT_EQ(provider->health_check(), AiResult<bool>(true));

  auto wrong = make(cloud_config(LocalProviderKind::Anthropic, server.base_url(), "other-key", "claude"));
  auto denied = wrong->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().message().starts_with("HTTP 401 Unauthorized: ")) << denied.error().message();
  EXPECT_EQ(wrong->health_check(), AiResult<bool>(false));

  server.scripted().push(answer(200, "{} trailing"));
  auto bad = provider->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("Failed to parse response: ")) << bad.error().message();
}

}  // namespace
}  // namespace parvix::ai
