#include "parvix/ai/jorv_provider.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_jorv_server.hpp"

namespace parvix::ai {
namespace {

using testing::FakeJorvServer;
using testing::ScriptedAnswer;

LocalProviderConfig jorv_config(std::optional<std::string> base_url, std::optional<std::string> key,
                                std::string model = {}) {
  LocalProviderConfig c;
  c.kind = LocalProviderKind::Jorv;
  c.model = std::move(model);
  c.base_url = std::move(base_url);
  c.api_key = std::move(key);
  c.connect_timeout_secs = 2;
  c.timeout_secs = 20;
  c.is_cloud = true;
  return c;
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

class JorvTest : public ::testing::Test {
 protected:
  FakeJorvServer server;
  testing::FakeClock clock;
  std::unique_ptr<JorvProvider> provider =
      JorvProvider::create(jorv_config(server.base_url() + "/", "device-token"), clock).value();
};

TEST_F(JorvTest, PostsTheCompletionWithTheBearerAndNoContractHeader) {
  auto request = chat({ChatMessage::system("A"), ChatMessage::user("Hi"), ChatMessage{"SYSTEM", "B", {}},
                       ChatMessage::assistant("Earlier")},
                      "  job:weekly_digest ");
  request.cacheable_prefix = "  ctx ";
  request.response_format = ResponseFormat{"JSON_OBJECT"};
  request.max_tokens = 300;
  request.temperature = 0.2f;
  auto r = provider->chat_completions(request);
  ASSERT_TRUE(r) << r.error().text();

  auto req = server.requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/apps/parvix/llm/complete");
  EXPECT_EQ(req.header("Authorization"), "Bearer device-token");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(req.headers.count("X-Jorv-Contract-Version"));
  EXPECT_EQ(req.body,
            R"({"task_class":"interactive","job":"weekly_digest","system":"A\n\nB","cacheable_prefix":"  ctx ",)"
            R"("messages":[{"role":"user","content":"Hi"},{"role":"assistant","content":"Earlier"}],)"
            R"("json_mode":true,"max_tokens":300,"temperature":0.2,"call_source":"interactive"})");

  EXPECT_EQ(r->id, "jorv-1767225600");
  EXPECT_EQ(r->created, 1767225600u);
  EXPECT_EQ(r->model, "fake-large");
  EXPECT_EQ(r->choices.at(0).message, ChatMessage::assistant("proxied answer"));
  EXPECT_EQ(r->usage, (Usage{12, 4, 16, std::nullopt, 0}));
}

TEST(JorvTaskClass, FromTheRequestOrTheProvidersModel) {
  struct Case {
    std::string request_model, provider_model, task_class;
    std::optional<std::string> job;
  };
  for (const auto& c : std::vector<Case>{{"", "", "interactive", {}},
                                        {"auto", "", "interactive", {}},
                                        {"automatic", "bulk_extraction", "bulk_extraction", {}},
                                        {" deal_read ", "bulk", "deal_read", {}},
                                        {"job:weekly_digest", "auto-x", "interactive", "weekly_digest"},
                                        {"job:", "bulk", "job:", {}},
                                        {"job:   ", "", "job:", {}}}) {
    auto body = nlohmann::json::parse(jorv_request_body(chat({ChatMessage::user("x")}, c.request_model), c.provider_model));
    EXPECT_EQ(body["task_class"], c.task_class) << c.request_model;
    EXPECT_EQ(body["call_source"], c.task_class);
    EXPECT_EQ(body.contains("job"), c.job.has_value()) << c.request_model;
    if (c.job) {
      EXPECT_EQ(body["job"], *c.job);
    }
    EXPECT_EQ(body["json_mode"], false);
    EXPECT_FALSE(body.contains("system"));
  }
  auto blank_prefix = chat({ChatMessage::user("x")});
  blank_prefix.cacheable_prefix = "   ";
  EXPECT_FALSE(nlohmann::json::parse(jorv_request_body(blank_prefix, "")).contains("cacheable_prefix"));
}

TEST_F(JorvTest, StatusesGiveTheirTexts) {
  struct Case {
    int status;
    std::string body, text;
  };
  for (const auto& c : std::vector<Case>{
           {401, "{}", "jorv: Jorv AI: your Parvix session has expired — sign in again."},
           {503, "maintenance", "jorv: Jorv AI is not available on this deployment yet (maintenance)"},
           {429, "later", "jorv: HTTP 429 Too Many Requests: later"},
           {599, "odd", "jorv: HTTP 599 <unknown status code>: odd"}}) {
    server.scripted().push(answer(c.status, c.body));
    auto r = provider->chat_completions(chat({ChatMessage::user("Hi")}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  server.scripted().push(answer(200, R"({"model":"m"})"));
  auto r = provider->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Failed to parse response: ")) << r.error().message();

  // A real 401 of the service for a wrong token reads the same.
  auto stale = JorvProvider::create(jorv_config(server.base_url(), "stale"), clock).value();
  EXPECT_EQ(stale->chat_completions(chat({ChatMessage::user("Hi")})).error().message(),
            "Jorv AI: your Parvix session has expired — sign in again.");
  EXPECT_EQ(stale->health_check(), AiResult<bool>(false));
  EXPECT_EQ(provider->health_check(), AiResult<bool>(true));
}

TEST_F(JorvTest, LeanAnswerAndImitatedStream) {
  server.reply_body(R"({"text":"only text"})");
  auto r = provider->chat_completions(chat({ChatMessage::user("Hi")}, "deal_read"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->model, "deal_read");
  EXPECT_EQ(r->choices.at(0).finish_reason, "stop");
  EXPECT_EQ(r->usage, (Usage{0, 0, 0, std::nullopt, 0}));

  auto s = provider->chat_completions_stream(chat({ChatMessage::user("Hi")}));
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->next(), std::optional<StreamItem>(StreamEvent::delta("only text")));
  EXPECT_EQ((*s)->next(), std::optional<StreamItem>(StreamEvent::done("stop")));
  EXPECT_FALSE((*s)->next());

  auto e = provider->embeddings({"", std::string("x")});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "Jorv AI: Embeddings not supported");
  EXPECT_FALSE(provider->supports_embeddings());
}

TEST(JorvCredentials, WithoutCredentialsNothingIsSent) {
  FakeJorvServer server;
  for (auto config : {jorv_config(server.base_url(), "  "), jorv_config(std::nullopt, "device-token")}) {
    auto p = JorvProvider::create(config).value();
    if (jorv::resolver_set()) GTEST_SKIP() << "another test filled the process-wide resolver";
    auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), LocalAiErrorKind::InvalidConfig);
    EXPECT_EQ(p->health_check(), AiResult<bool>(false));
    EXPECT_EQ(p->list_models(), AiResult<std::vector<ModelInfo>>(std::vector<ModelInfo>{{"auto", "model", "jorv", std::nullopt}}));
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(JorvConfig, TimeOutsHaveFloors) {
  struct Case {
    std::uint64_t connect, total, want_connect, want_total;
  };
  for (const auto& c : std::vector<Case>{{2, 20, 5, 180}, {10, 300, 10, 300}}) {
    auto config = jorv_config(std::nullopt, std::nullopt);
    config.connect_timeout_secs = c.connect;
    config.timeout_secs = c.total;
    auto p = JorvProvider::create(config).value();
    EXPECT_EQ(p->client().options().connect_timeout, std::chrono::seconds(c.want_connect));
    EXPECT_EQ(p->client().options().total_timeout, std::chrono::seconds(c.want_total));
  }
}

TEST(JorvCredentials, TokenNeverGoesOverPlainHttpToARemoteHost) {
  auto p = JorvProvider::create(jorv_config("http://cloud.example.com", "device-token")).value();
  auto r = p->chat_completions(chat({ChatMessage::user("Hi")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LocalAiErrorKind::InvalidConfig);
  EXPECT_EQ(r.error().text().find("device-token"), std::string::npos);
}

TEST(JorvCredentials, ResolverIsAskedAtEveryCallAndFilledOnce) {
  FakeJorvServer server("fresh");
  static std::string token;
  static std::string base;
  base = server.base_url();
  token = "first";
  const bool stored = jorv::set_resolver([]() -> std::optional<JorvCredentials> { return JorvCredentials{base, token}; });
  ASSERT_TRUE(stored);
  EXPECT_FALSE(jorv::set_resolver([] { return std::optional<JorvCredentials>(); }));

  auto p = JorvProvider::create(jorv_config(std::nullopt, std::nullopt)).value();
  EXPECT_EQ(p->chat_completions(chat({ChatMessage::user("Hi")})).error().kind(), LocalAiErrorKind::Provider);
  token = "fresh";
  ASSERT_TRUE(p->chat_completions(chat({ChatMessage::user("Hi")})));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer first");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer fresh");
}

}  // namespace
}  // namespace parvix::ai
