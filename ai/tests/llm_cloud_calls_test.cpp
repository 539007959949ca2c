// The gateway's cloud calls against the fake services: the shared retry
// routine's waits, rate limits, quota breaker and header parsing; the OpenAI,
// Azure, Anthropic (streamed and not), Gemini and proxy requests and answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvix/ai/jorv_provider.hpp"
#include "parvix/ai/llm_anthropic_stream.hpp"
#include "parvix/ai/llm_output_limits.hpp"
#include "parvix/ai/llm_cloud_retry.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/testing/fake_anthropic_server.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_gemini_server.hpp"
#include "parvix/testing/fake_jorv_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai::llm {
namespace {

using namespace std::chrono_literals;
using core::CloudProvider;
using testing::FakeAnthropicServer;
using testing::FakeClock;
using testing::FakeOpenAiServer;
using testing::RecordingSleeper;
using testing::ScriptedAnswer;
using Json = nlohmann::json;

LlmRequest prompt(std::string text) {
  LlmRequest r;
  r.prompt = std::move(text);
  return r;
}

Json body_of(const testing::RecordedRequest& r) { return Json::parse(r.body); }

// Every test has a key of its own, so breaker and rate-limit entries never meet.
std::string unique_key(const char* base) {
  static std::atomic<int> n{0};
  return std::string(base) + "-" + std::to_string(n++);
}

TEST(LlmCloudRetryHelpers, RetryDelaysFromHeaders) {
  FakeClock clock;
  using H = core::http::Headers;
  struct Case {
    H headers;
    std::optional<std::chrono::milliseconds> wait;
  } cases[] = {
      {{{"Retry-After", "120"}}, 60s},
      {{{"Retry-After", "0"}}, 0ms},
      {{{"Retry-After", "+5"}}, 5s},
      {{{"Retry-After", "-5"}}, std::nullopt},
      {{{"retry-after", "10"}, {"x-ratelimit-reset-tokens", "20s"}}, 20s},
      {{{"x-ratelimit-reset-requests", "6m0s"}}, 60s},
      {{{"x-ratelimit-reset-requests", "1.5s"}}, 1500ms},
      {{{"x-ratelimit-reset-requests", "3d"}}, std::nullopt},
      {{{"anthropic-ratelimit-tokens-reset", "2026-01-01T00:00:07Z"}}, 7s},
      {{{"Retry-After", "Thu, 01 Jan 2026 00:00:09 GMT"}}, 9s},
      {{{"Retry-After", "Wed, 31 Dec 2025 23:00:00 GMT"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_retry_delay(c.headers, clock), c.wait) << c.headers[0].value;
  EXPECT_EQ(parse_go_duration("1m30s"), std::chrono::nanoseconds(90s));
  EXPECT_EQ(parse_go_duration(""), std::nullopt);
  EXPECT_EQ(parse_go_duration("s"), std::nullopt);
  EXPECT_EQ(parse_gemini_retry_info(
                R"({"error":{"details":[{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"17s"}]}})"),
            17s);
}

TEST(LlmCloudRetryHelpers, RepairsAndLimitsFromErrorTexts) {
  EXPECT_EQ(parse_max_output_limit_from_error("max_tokens: 100000 > 16384, which is the maximum allowed"), 16384u);
  EXPECT_EQ(parse_max_output_limit_from_error("max_tokens must be at most 8192 (got 200 too)"), 8192u);
  EXPECT_EQ(parse_max_output_limit_from_error("temperature is at most 2"), std::nullopt);

  Json body = {{"temperature", 0.2}, {"model", "m"}, {"max_tokens", 100000}};
  EXPECT_EQ(strip_unsupported_params(body, "Unsupported parameter: 'temperature' is not supported with this model."),
            std::vector<std::string>{"temperature"});
  EXPECT_FALSE(body.contains("temperature"));
  EXPECT_TRUE(clamp_max_tokens_on_limit_error(body, "max_tokens is too large: 100000 > 4096 maximum", "clamp-model-x"));
  EXPECT_EQ(body["max_tokens"], 4096);

  EXPECT_EQ(truncate_for_log("a\xc3\xa9z", 2), "a...");
  EXPECT_EQ(truncate_for_log("a\xc3\xa9z", 3), "a\xc3\xa9...");
  EXPECT_TRUE(classify_429_body(R"({"error":{"code":"insufficient_quota"}})"));
  EXPECT_FALSE(classify_429_body(R"({"error":{"code":"rate_limit_exceeded"}})"));

  const auto key = bucket_key("openai", "sk-1");
  EXPECT_TRUE(key.starts_with("openai:"));
  EXPECT_EQ(key.find("sk-1"), std::string::npos);
  EXPECT_NE(key, bucket_key("openai", "sk-2"));
  EXPECT_EQ(key, bucket_key("openai", "sk-1"));
}

class CloudCalls : public ::testing::Test {
 protected:
  GenericLlmClient openai(const std::string& key, std::optional<std::string> base = std::nullopt,
                          CloudProvider provider = CloudProvider::OpenAI) {
    return GenericLlmClient(provider, LocalProviderKind::OpenAi, base ? base : openai_.base_url(), key, sleeper_, clock_);
  }

  FakeClock clock_;
  RecordingSleeper sleeper_{&clock_};
  FakeOpenAiServer openai_;
};

TEST_F(CloudCalls, PersistentRateLimitWaitsWithBackoffThenOpensTheBreaker) {
  openai_.scripted().push_times(3, ScriptedAnswer::throttled());
  auto client = openai(unique_key("sk-rl"));
  auto answer = client.complete(prompt("hi"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Rate limited: retry after 2 seconds");
  ASSERT_EQ(sleeper_.waits().size(), 2u);
  EXPECT_GE(sleeper_.waits()[0], 500ms);
  EXPECT_LE(sleeper_.waits()[0], 563ms);
  EXPECT_GE(sleeper_.waits()[1], 1000ms);
  EXPECT_LE(sleeper_.waits()[1], 1125ms);
  EXPECT_EQ(openai_.requests().size(), 3u);

  // The breaker holds the bucket for the last wait: the next run sends nothing.
  auto again = client.complete(prompt("hi"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, PipelineErrorKind::RateLimited);
  EXPECT_EQ(openai_.requests().size(), 3u);
}

TEST_F(CloudCalls, RetryAfterIsCappedAndServerErrorsAreRetried) {
  openai_.scripted().push(ScriptedAnswer::throttled("120"));
  auto overloaded = ScriptedAnswer::server_error(503);
  overloaded.headers.emplace_back("Retry-After", "3");
  openai_.scripted().push(overloaded);
  openai_.chat_reply(200, FakeOpenAiServer::chat_answer("done"));
  auto client = openai(unique_key("sk-ra"));
  auto answer = client.complete(prompt("hi"));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "done");
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{60s, 3s}));
}

TEST_F(CloudCalls, ExhaustedQuotaOpensTheBreakerWithoutRetrying) {
  openai_.scripted().push(ScriptedAnswer::quota_exhausted());
  auto client = openai(unique_key("sk-quota"));
  auto answer = client.complete(prompt("hi"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, PipelineErrorKind::QuotaExhausted);
  EXPECT_TRUE(answer.error().text().starts_with("Cloud quota exhausted: openai: {\"error\"")) << answer.error().text();
  EXPECT_TRUE(sleeper_.waits().empty());

  auto again = client.complete(prompt("hi"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Cloud quota exhausted: openai: cloud quota/credits exhausted; cooling down ~120s");
  EXPECT_EQ(openai_.requests().size(), 1u);
}

TEST_F(CloudCalls, ProactivePauseWhenTheWindowIsUsedUp) {
  ScriptedAnswer spent;
  spent.status = 200;
  spent.body = FakeOpenAiServer::chat_answer("first");
  spent.headers = {{"x-ratelimit-remaining-requests", "0"}, {"x-ratelimit-reset-requests", "5s"}};
  openai_.scripted().push(spent);
  openai_.chat_reply(200, FakeOpenAiServer::chat_answer("second"));
  auto client = openai(unique_key("sk-window"));
  ASSERT_TRUE(client.complete(prompt("a")));
  EXPECT_TRUE(sleeper_.waits().empty());
  ASSERT_TRUE(client.complete(prompt("b")));
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{5s}));
}

TEST_F(CloudCalls, OpenAiRequestShapeAndRepairedResend) {
  openai_.scripted().push(ScriptedAnswer::server_error(
      400, R"({"error":{"message":"Unsupported parameter: 'temperature' is not supported with this model."}})"));
  openai_.chat_reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"total_tokens":9}})");
  auto client = openai(unique_key("sk-shape"), openai_.base_url() + "//");
  LlmRequest req = prompt("hello");
  req.model = "o3-mini";
  req.max_tokens = 50;
  req.temperature = 0.5f;
  req.json_mode = true;
  auto answer = client.complete(req);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "ok");
  EXPECT_EQ(answer->provider, "OpenAI");
  EXPECT_EQ(answer->prompt_tokens, std::nullopt);
  EXPECT_EQ(answer->total_tokens, 9u);

  auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_TRUE(requests[0].header("Authorization").starts_with("Bearer sk-shape"));
  auto first = body_of(requests[0]);
  EXPECT_EQ(first["model"], "o3-mini");
  EXPECT_EQ(first["max_completion_tokens"], 50);
  EXPECT_EQ(first["messages"][0]["content"], "You are a helpful assistant.");
  EXPECT_EQ(first["response_format"]["type"], "json_object");
  EXPECT_TRUE(first.contains("temperature"));
  EXPECT_FALSE(body_of(requests[1]).contains("temperature"));
}

TEST_F(CloudCalls, AzureAndUnrepairableErrors) {
  openai_.scripted().push(ScriptedAnswer::server_error(400, R"({"error":{"message":"bad request"}})"));
  auto client = openai(unique_key("az"), openai_.base_url() + "/openai/deployments/d1/chat/completions?api-version=2024-02-01",
                       CloudProvider::AzureOpenAI);
  LlmRequest req = prompt("hello");
  req.model = "gpt-4o";
  req.max_tokens = 10;
  auto answer = client.complete(req);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), R"(HTTP error: OpenAI Error: 400 Bad Request - {"error":{"message":"bad request"}})");
  auto r = openai_.requests().at(0);
  EXPECT_EQ(r.path, "/v1/openai/deployments/d1/chat/completions");
  EXPECT_FALSE(r.header("api-key").empty());
  EXPECT_TRUE(r.header("Authorization").empty());
  auto body = body_of(r);
  EXPECT_FALSE(body.contains("model"));
  EXPECT_EQ(body["max_completion_tokens"], 10);
}

TEST_F(CloudCalls, KeysNeverCrossThePlainNetwork) {
  auto client = openai("sk-plain", "http://api.example.com/v1");
  auto answer = client.complete(prompt("x"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().text().find("only sent over https"), std::string::npos);
  EXPECT_EQ(answer.error().text().find("sk-plain"), std::string::npos);
}

class AnthropicCalls : public ::testing::Test {
 protected:
  AnthropicCalls() : fake_(key_) {}
  GenericLlmClient client() {
    return GenericLlmClient(CloudProvider::Anthropic, LocalProviderKind::Anthropic, fake_.base_url(), key_, sleeper_,
                            clock_);
  }
  std::string key_ = unique_key("sk-ant");
  FakeClock clock_;
  RecordingSleeper sleeper_{&clock_};
  FakeAnthropicServer fake_;
};

TEST_F(AnthropicCalls, BodyBlocksAndAnswer) {
  fake_.reply_body(
      R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"Hi"}],"usage":{"input_tokens":5,"output_tokens":2,"cache_read_input_tokens":1200}})");
  testing::LogCapture logs;
  LlmRequest req = prompt("question");
  req.model = "claude-sonnet-4-6-20260215";
  req.temperature = 0.3f;
  req.system = " sys ";
  req.cacheable_prefix = " prefix ";
  auto answer = client().complete(req);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "Hi");
  EXPECT_EQ(answer->model, "claude-sonnet-4-6-20260215");
  EXPECT_EQ(answer->total_tokens, 7u);
  EXPECT_TRUE(logs.contains("cache_create_tokens=0 cache_read_tokens=1200"));

  auto r = fake_.requests().at(0);
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  auto body = body_of(r);
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_FALSE(body.contains("temperature"));
  EXPECT_FALSE(body.contains("stream"));
  ASSERT_EQ(body["system"].size(), 2u);
  EXPECT_EQ(body["system"][0]["text"], "prefix");
  EXPECT_TRUE(body["system"][0].contains("cache_control"));
  EXPECT_EQ(body["system"][1]["text"], "sys");
  EXPECT_FALSE(body["system"][1].contains("cache_control"));
  EXPECT_EQ(body["messages"][0]["content"][0]["text"], "question");
}

TEST_F(AnthropicCalls, StreamedAnswerReachesTheSink) {
  fake_.stream_events(FakeAnthropicServer::text_stream({"Hel", "lo"}, 25, 7));
  auto [sink, receiver] = stream_channel();
  auto answer = with_sink(sink, [&] { return client().complete(prompt("q")); });
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "Hello");
  EXPECT_EQ(answer->model, "claude-fake");
  EXPECT_EQ(answer->prompt_tokens, 25u);
  EXPECT_EQ(answer->completion_tokens, 7u);
  EXPECT_EQ(receiver.drain(), (std::vector<LlmStreamEvent>{LlmStreamEvent::reset(), LlmStreamEvent::piece("Hel"),
                                                          LlmStreamEvent::piece("lo")}));
  EXPECT_EQ(body_of(fake_.requests().at(0))["stream"], true);
}

TEST_F(AnthropicCalls, BrokenStreamResetsAndResendsWithoutStreaming) {
  fake_.stream_events(FakeAnthropicServer::text_stream({"Par"}, 3, 1, /*with_stop=*/false));
  fake_.reply_body(FakeAnthropicServer::text_answer("Whole"));
  testing::LogCapture logs;
  auto [sink, receiver] = stream_channel();
  auto answer = with_sink(sink, [&] { return client().complete(prompt("q")); });
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "Whole");
  EXPECT_EQ(receiver.drain(), (std::vector<LlmStreamEvent>{LlmStreamEvent::reset(), LlmStreamEvent::piece("Par"),
                                                          LlmStreamEvent::reset()}));
  EXPECT_TRUE(logs.contains("Streaming response failed; retrying without streaming"));
  EXPECT_TRUE(logs.contains("stream ended before message_stop"));
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(body_of(requests[1]).contains("stream"));
}

TEST(AnthropicStream, AccumulatorEdgeCases) {
  AnthropicStreamAccumulator acc;
  EXPECT_EQ(acc.apply("").error().substr(0, 18), "bad stream event: ");
  EXPECT_EQ(acc.apply(R"({"type":"error","error":{}})").error(), "provider error mid-stream: unknown stream error");
  ASSERT_TRUE(acc.apply(R"({"type":"message_start","message":{"model":"m","usage":{"input_tokens":4}}})"));
  ASSERT_TRUE(acc.apply(R"({"type":"message_delta","usage":{"input_tokens":null,"output_tokens":2}})"));
  EXPECT_EQ(acc.apply(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})")->piece,
            std::nullopt);
  ASSERT_TRUE(acc.apply(R"({"type":"message_start"})"));  // clears the model
  ASSERT_TRUE(acc.apply(R"({"type":"message_stop"})"));
  auto answer = std::move(acc).finish();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->contains("model"));
  EXPECT_EQ((*answer)["usage"]["input_tokens"], 4);
  EXPECT_EQ((*answer)["usage"]["output_tokens"], 2);
}

TEST(GeminiCalls, RequestAnswerAndErrorsWithoutTheKey) {
  const std::string key = unique_key("gm-secret");
  testing::FakeGeminiServer fake(key);
  FakeClock clock;
  RecordingSleeper sleeper(&clock);
  GenericLlmClient client(CloudProvider::GoogleGemini, LocalProviderKind::GoogleGemini, fake.base_url(), key, sleeper,
                          clock);
  LlmRequest req = prompt("hello");
  req.model = "gemini-test-1";
  req.system = "be brief";
  req.json_mode = true;
  auto answer = client.complete(req);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "Hello from Gemini");
  EXPECT_EQ(answer->provider, "Google Gemini");
  EXPECT_EQ(answer->total_tokens, 10u);
  auto r = fake.requests().at(0);
  EXPECT_EQ(r.path, "/v1beta/models/gemini-test-1:generateContent");
  auto body = body_of(r);
  EXPECT_EQ(body["system_instruction"]["parts"][0]["text"], "be brief");
  EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");
  EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "hello");

  fake.scripted().push(ScriptedAnswer::server_error(
      400, R"({"error":{"message":"maxOutputTokens is too large: the maximum is 2048"}})"));
  auto failed = client.complete(req);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("HTTP error: Gemini Error: " + fake.base_url() +
                                                "/v1beta/models/gemini-test-1:generateContent - "))
      << failed.error().text();
  EXPECT_EQ(failed.error().text().find(key), std::string::npos);
  EXPECT_EQ(resolve_max_tokens("gemini-test-1", 4000), 2048u);

  // A service that cannot be reached: the failure names the URL without its key.
  std::string closed;
  {
    testing::FakeGeminiServer gone(key);
    closed = gone.base_url();
  }
  testing::LogCapture logs;
  GenericLlmClient unreachable(CloudProvider::GoogleGemini, LocalProviderKind::GoogleGemini, closed, key, sleeper,
                               clock);
  auto refused = unreachable.complete(req);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("HTTP error: gemini: ")) << refused.error().text();
  EXPECT_EQ(refused.error().text().find(key), std::string::npos);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
}

TEST(JorvCalls, ProxyPathBearerAndExpiredSession) {
  // The device's credentials come first; this test speaks with the client's own token.
  if (jorv::resolver_set()) GTEST_SKIP() << "another test filled the process-wide resolver";
  const std::string token = unique_key("device");
  testing::FakeJorvServer fake(token);
  testing::ScopedEnv env;
  FakeClock clock;
  RecordingSleeper sleeper(&clock);
  GenericLlmClient client(CloudProvider::Jorv, LocalProviderKind::Jorv, fake.base_url() + "//", token, sleeper, clock);
  LlmRequest req = prompt("hello");
  req.model = " BulkTriage ";
  req.system = "   ";
  req.timeout_secs = 30;
  auto answer = client.complete(req);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->text, "proxied answer");
  EXPECT_EQ(answer->model, "fake-large");
  EXPECT_EQ(answer->total_tokens, 16u);

  auto r = fake.requests().at(0);
  EXPECT_EQ(r.path, "/api/apps/parvix/llm/complete");
  EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
  EXPECT_TRUE(r.header("X-Jorv-Contract-Version").empty());
  auto body = body_of(r);
  EXPECT_EQ(body["task_class"], "BulkTriage");
  EXPECT_EQ(body["call_source"], "BulkTriage");
  EXPECT_FALSE(body.contains("system"));
  EXPECT_EQ(body["json_mode"], false);

  GenericLlmClient stale(CloudProvider::Jorv, LocalProviderKind::Jorv, fake.base_url(), "expired-token", sleeper,
                         clock);
  auto expired = stale.complete(prompt("x"));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(), "HTTP error: Jorv AI: your Parvix session has expired — sign in again");
}

}  // namespace
}  // namespace parvix::ai::llm
