// The generic client against the fake local model servers: the model default,
// prefix folding, the request it builds, repeated attempts with their waits,
// the local fallback of cloud clients without credentials, and the cache of
// local back-end objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_ollama_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai::llm {
namespace {

using namespace std::chrono_literals;
using testing::FakeOllamaServer;
using testing::FakeOpenAiServer;
using testing::RecordingSleeper;
using testing::ScriptedAnswer;

nlohmann::json chat_body(const std::vector<testing::RecordedRequest>& requests, std::size_t i = 0) {
  return nlohmann::json::parse(requests.at(i).body);
}

// A request with only the prompt set, plus the options a test names.
struct Req {
  LlmRequest r;
  explicit Req(std::string prompt) { r.prompt = std::move(prompt); }
  Req& retries(std::uint32_t n) { r.max_retries = n; return *this; }
  Req& timeout(std::uint64_t secs) { r.timeout_secs = secs; return *this; }
  Req& model(std::string m) { r.model = std::move(m); return *this; }
  Req& prefix(std::string p) { r.cacheable_prefix = std::move(p); return *this; }
  operator LlmRequest() const { return r; }
};

class LlmGenericClient : public ::testing::Test {
 protected:
  LlmGenericClient() { ollama_.installed({{"llama3.2", 1}, {"qwen3", 1}}); }

  GenericLlmClient local_client() {
    return GenericLlmClient(std::nullopt, LocalProviderKind::Ollama, ollama_.base_url(), std::nullopt, sleeper_);
  }

  FakeOllamaServer ollama_;
  RecordingSleeper sleeper_;
};

TEST_F(LlmGenericClient, ModelDefaultPrefixFoldingAndAnswer) {
  auto client = local_client();
  LlmRequest req;
  req.prompt = "Summarise.";
  req.cacheable_prefix = " ctx ";
  req.system = "   ";
  auto answer = client.complete(req);
  ASSERT_TRUE(answer) << answer.error().text();

  auto body = chat_body(ollama_.requests());
  EXPECT_EQ(body["model"], "llama3.2");
  ASSERT_EQ(body["messages"].size(), 1u);  // a blank system text sends no system message
  EXPECT_EQ(body["messages"][0]["role"], "user");
  EXPECT_EQ(body["messages"][0]["content"], "ctx\nSummarise.");

  EXPECT_EQ(answer->text, "Hello from Ollama");
  EXPECT_EQ(answer->model, "llama3.2");
  EXPECT_EQ(answer->provider, "Ollama");
  EXPECT_EQ(answer->prompt_tokens, 9u);
  EXPECT_EQ(answer->completion_tokens, 4u);
  EXPECT_EQ(answer->total_tokens, 13u);
}

TEST_F(LlmGenericClient, BlankPrefixIsNeitherFoldedNorDroppedAndSystemIsSentUntrimmed) {
  auto client = local_client();
  LlmRequest req;
  req.prompt = "P";
  req.model = "qwen3";
  req.cacheable_prefix = " \n ";
  req.system = " Be brief. ";
  ASSERT_TRUE(client.complete(req));
  auto body = chat_body(ollama_.requests());
  EXPECT_EQ(body["model"], "qwen3");
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], " Be brief. ");
  EXPECT_EQ(body["messages"][1]["content"], "P");
}

TEST_F(LlmGenericClient, TwoFailuresThenSuccessWaitsTwoHundredThenFourHundred) {
  ollama_.scripted().push_times(2, ScriptedAnswer::server_error());
  auto client = local_client();
  auto answer = client.complete(Req("hi"));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(ollama_.requests().size(), 3u);
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{200ms, 400ms}));
}

TEST_F(LlmGenericClient, RepeatCountFromTheRequest) {
  ollama_.scripted().push_times(5, ScriptedAnswer::server_error(500, R"({"error":"overloaded"})"));
  auto client = local_client();

  auto once = client.complete(Req("hi").retries(0));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error().kind, PipelineErrorKind::Http);
  EXPECT_TRUE(once.error().text().starts_with("HTTP error: Local Ollama chat request failed: ")) << once.error().text();
  EXPECT_NE(once.error().text().find("overloaded"), std::string::npos);
  EXPECT_EQ(ollama_.requests().size(), 1u);
  EXPECT_TRUE(sleeper_.waits().empty());

  auto exhausted = client.complete(Req("hi").retries(3));
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(ollama_.requests().size(), 5u);
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{200ms, 400ms, 600ms}));
}

TEST_F(LlmGenericClient, OpenAiCompatibleLocalBackEndGetsJsonModeAndOptions) {
  FakeOpenAiServer server;
  server.chat_reply(200, FakeOpenAiServer::chat_answer("{\"ok\":true}", "served-model"));
  GenericLlmClient client(std::nullopt, LocalProviderKind::Lemonade, server.base_url(), std::nullopt, sleeper_);
  LlmRequest req;
  req.prompt = "json please";
  req.json_mode = true;
  req.max_tokens = 77;
  req.temperature = 0.0f;
  auto answer = client.complete(req);
  ASSERT_TRUE(answer) << answer.error().text();
  auto body = chat_body(server.requests());
  EXPECT_EQ(body["model"], "llama3.2");
  EXPECT_EQ(body["response_format"]["type"], "json_object");
  EXPECT_EQ(body["max_tokens"], 77);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_FALSE(body.value("stream", false));
  EXPECT_EQ(answer->text, "{\"ok\":true}");
  EXPECT_EQ(answer->model, "served-model");
  EXPECT_EQ(answer->provider, "Lemonade");
}

TEST_F(LlmGenericClient, LocalClientOfACloudKindIsNamedUnknownLocal) {
  FakeOpenAiServer server;
  server.chat_reply(200, FakeOpenAiServer::chat_answer("hi"));
  GenericLlmClient client(std::nullopt, LocalProviderKind::OpenAi, server.base_url(), std::string("k"), sleeper_);
  auto answer = client.complete(Req("P"));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->provider, "unknown-local");

  server.chat_reply(500, R"({"error":{"message":"down"}})");
  auto failed = client.complete(Req("P").retries(0));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("HTTP error: Local unknown-local chat request failed: "))
      << failed.error().text();
}

TEST_F(LlmGenericClient, CloudClientsWithoutCredentialsAnswerLocallyOnce) {
  testing::ScopedEnv env;
  env.set("PARVIX_DAEMON_PLATFORM_AUTH", "0");
  struct Case {
    core::CloudProvider provider;
    const char* log;
  };
  for (const auto& c : {Case{core::CloudProvider::OpenAI, "Missing API Key or Provider for model llama3.2, falling "
                                                          "back to local provider Ollama"},
                        Case{core::CloudProvider::Anthropic, "Missing API Key for Anthropic model llama3.2, falling "
                                                             "back to local provider Ollama"},
                        Case{core::CloudProvider::Jorv, "Jorv AI selected but the device is not activated; falling "
                                                        "back to local provider Ollama"}}) {
    testing::LogCapture logs;
    const auto before = ollama_.requests().size();
    ollama_.scripted().push(ScriptedAnswer::server_error());
    GenericLlmClient client(c.provider, LocalProviderKind::Ollama, ollama_.base_url(), std::nullopt, sleeper_);
    LlmRequest req = Req("P").retries(5).prefix(" pre ");
    auto failed = client.complete(req);
    ASSERT_FALSE(failed);  // the fallback is a single attempt
    EXPECT_EQ(ollama_.requests().size(), before + 1);
    auto answer = client.complete(req);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->provider, "Ollama");
    EXPECT_EQ(chat_body(ollama_.requests(), before + 1)["messages"][0]["content"], "pre\nP");
    EXPECT_TRUE(logs.contains(spdlog::level::info, c.log)) << c.log;
  }
  EXPECT_TRUE(sleeper_.waits().empty());
}

TEST_F(LlmGenericClient, CloudClientsWithAKeyDoNotRepeatAtThisLevelByDefault) {
  GenericLlmClient client(core::CloudProvider::GoogleGemini, LocalProviderKind::Ollama, ollama_.base_url(),
                          std::string("k"), sleeper_);
  auto failed = client.complete(Req("P"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(sleeper_.waits().empty());
  for (const auto& r : ollama_.requests()) EXPECT_NE(r.path, "/api/chat");  // never answered by the local back end

  auto repeated = client.complete(Req("P").retries(1));
  ASSERT_FALSE(repeated);
  EXPECT_EQ(sleeper_.waits(), std::vector<std::chrono::milliseconds>{200ms});
}

TEST_F(LlmGenericClient, BackEndObjectsAreCachedPerKindUrlKeyModelAndTimeout) {
  testing::LogCapture logs;
  auto client = local_client();
  ASSERT_TRUE(client.complete(Req("a").timeout(30)));
  ASSERT_TRUE(client.complete(Req("b").timeout(30)));
  EXPECT_EQ(logs.count("Initialized local provider client"), 1u);
  ASSERT_TRUE(client.complete(Req("c").timeout(31)));
  ASSERT_TRUE(client.complete(Req("d").model("qwen3").timeout(30)));
  EXPECT_EQ(logs.count("Initialized local provider client"), 3u);
}

TEST_F(LlmGenericClient, BackEndThatCannotBeBuiltIsAnHttpError) {
  GenericLlmClient client(std::nullopt, LocalProviderKind::LlamaCpp, std::string("ftp://127.0.0.1:1"), std::nullopt,
                          sleeper_);
  auto failed = client.complete(Req("P").retries(0));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("HTTP error: Failed to initialize local provider llama.cpp: "))
      << failed.error().text();
}

}  // namespace
}  // namespace parvix::ai::llm
