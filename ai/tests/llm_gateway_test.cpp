// The routed client and the cached gateway over a real store and the fake
// model servers: the response cache and call log, the call limit, the daily
// cloud budget and its downgrades, the local llama.cpp circuit with escalation,
// the execution guard and the builders' model choice.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "parvix/ai/llm_budget.hpp"
#include "parvix/ai/llm_gateway_builder.hpp"
#include "parvix/ai/local_admission.hpp"
#include "parvix/store/repo_ai_usage.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_ollama_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::ai::llm {
namespace {

using core::AiProvider;
using core::AiRoutingMode;
using core::AiTaskClass;
using testing::FakeOllamaServer;
using testing::FakeOpenAiServer;
using testing::RecordingSleeper;

core::AiProviderProfile profile(AiProvider provider, std::string model, std::optional<std::string> base) {
  core::AiProviderProfile p;
  p.provider = provider;
  p.model_name = std::move(model);
  p.base_url = std::move(base);
  return p;
}

LlmCall call_for(std::string prompt, std::string model = "qwen3") {
  LlmCall c;
  c.cache_input = "doc-1";
  c.task_type = "doc_enricher";
  c.prompt = std::move(prompt);
  c.prompt_version = "v1";
  c.model = std::move(model);
  return c;
}

class LlmGateway : public testing::StoreTestBase {
 protected:
  LlmGateway() : StoreTestBase("parvix-llm-gateway") {
    ollama_.installed({{"qwen3", 1}});
    openai_.chat_reply(200, FakeOpenAiServer::chat_answer("from the cloud"));
    local_circuit::reset();
  }
  ~LlmGateway() override { local_circuit::reset(); }

  core::AiProviderConfig config(AiRoutingMode mode, std::optional<std::string> local_base = std::nullopt,
                                AiProvider local_kind = AiProvider::Ollama) {
    core::AiProviderConfig c;
    c.routing_mode = mode;
    c.local_provider = profile(local_kind, "qwen3", local_base ? local_base : ollama_.base_url());
    c.cloud_provider = profile(AiProvider::OpenAi, "gpt-5", openai_.base_url());
    return c;
  }

  RoutedGateway gateway(const core::AiProviderConfig& c, AiTaskClass task, std::uint32_t limit = 100,
                        std::optional<core::email_provenance::EmailProvenance> provenance = std::nullopt) {
    return build_gateway_for_task_with_provenance(c, task, "p2_graph_b", limit, "sk-gw", store(), provenance,
                                                  {&clock_, &sleeper_});
  }

  void set_budget(std::int64_t budget) {
    auto r = store::update_settings(store(), [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
      s.cloud_daily_token_budget = budget;
      return {};
    });
    ASSERT_TRUE(r) << r.error().text();
  }

  void log_cloud_tokens(std::int64_t tokens) {
    store::AiCallRecord row;
    row.call_source = "earlier";
    row.model_id = "gpt-5";
    row.provider = "OpenAI";
    row.tokens_input = tokens;
    ASSERT_TRUE(store::log_ai_call_v2(store(), row));
  }

  RecordingSleeper sleeper_{&clock_};
  FakeOllamaServer ollama_;
  FakeOpenAiServer openai_;
};

TEST_F(LlmGateway, CacheServesCallsThatDifferOnlyInOptions) {
  auto gw = gateway(config(AiRoutingMode::LocalOnly), AiTaskClass::BulkTriage);
  EXPECT_FALSE(gw.routed_to_cloud);
  EXPECT_EQ(gw.model, "qwen3");

  auto first = gw.gateway->call(call_for("Summarise."));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_FALSE(first->from_cache);
  ASSERT_TRUE(first->diagnostics);
  EXPECT_EQ(first->diagnostics->provider, "Ollama");

  auto again = call_for("Summarise.");
  again.temperature = 0.7f;
  again.max_tokens = 99;
  auto second = gw.gateway->call_json(again);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(second->from_cache);
  EXPECT_FALSE(second->diagnostics);
  EXPECT_EQ(second->content, first->content);

  EXPECT_EQ(ollama_.requests().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM llm_cache"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage_log"), 1);
  const auto key = scalar<std::string>("SELECT cache_key FROM llm_cache").value();
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{16}:doc_enricher:p1:v1:qwen3"))) << key;
  EXPECT_EQ(key, generate_cache_key("doc-1", "doc_enricher", "v1", "qwen3", std::string(), "Summarise."));
  EXPECT_NE(key, generate_cache_key("doc-1", "doc_enricher", "v1", "qwen3", std::string("Summarise."), ""));
  EXPECT_EQ(scalar<std::string>("SELECT provider FROM ai_usage_log"), "Ollama");
  EXPECT_EQ(scalar<std::string>("SELECT call_source FROM ai_usage_log"), "doc_enricher");
}

TEST_F(LlmGateway, CallLimitAndFailureRows) {
  auto gw = gateway(config(AiRoutingMode::LocalOnly), AiTaskClass::BulkTriage, 1);
  ASSERT_TRUE(gw.gateway->call(call_for("one")));
  auto refused = gw.gateway->call(call_for("two"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "IO error: LLM budget exhausted");
  EXPECT_EQ(gw.gateway->calls_counted(), 2u);
  EXPECT_TRUE(gw.gateway->call(call_for("one")));  // a cache hit counts nothing

  ollama_.scripted().push_times(3, testing::ScriptedAnswer::server_error(500));
  auto failing = gateway(config(AiRoutingMode::LocalOnly), AiTaskClass::BulkTriage);
  auto failed = failing.gateway->call(call_for("three"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(scalar<std::string>("SELECT error_message FROM ai_usage_log WHERE success = 0"), failed.error().text());

  // Failed and refused calls gave their execution permits back: both local slots are free.
  struct NoWait : core::Sleeper {
    void sleep_for(std::chrono::milliseconds) override { ADD_FAILURE() << "a local permit was not released"; }
  } no_wait;
  auto a = acquire_llm_execution_guard("p", false, no_wait);
  auto b = acquire_llm_execution_guard("p", false, no_wait);
}

TEST_F(LlmGateway, SpentBudgetRefusesCloudOnlyAndDowngradesBulkWork) {
  set_budget(1000);
  log_cloud_tokens(1000);

  auto cloud_only = gateway(config(AiRoutingMode::CloudOnly), AiTaskClass::DealBrief);
  auto refused = cloud_only.gateway->call(call_for("brief", cloud_only.model));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "IO error: Cloud token budget exhausted for today (used 1000 / limit 1000)");

  auto balanced = gateway(config(AiRoutingMode::Balanced), AiTaskClass::BulkExtraction);
  EXPECT_TRUE(balanced.routed_to_cloud);
  auto local = balanced.gateway->call(call_for("extract", balanced.model));
  ASSERT_TRUE(local) << local.error().text();
  EXPECT_EQ(local->diagnostics->provider, "Ollama");
  EXPECT_EQ(ollama_.requests().size(), 1u);

  auto chat = gateway(config(AiRoutingMode::Balanced), AiTaskClass::WorkspaceChat);
  auto no_downgrade = chat.gateway->call(call_for("chat", chat.model));
  ASSERT_FALSE(no_downgrade);
  EXPECT_EQ(no_downgrade.error().text(),
            "HTTP error: Daily cloud token budget exhausted. Raise `cloud_daily_token_budget` in Settings, switch to a "
            "local-only model for this chat, or wait for the budget to reset at midnight.");
  EXPECT_EQ(ollama_.requests().size(), 1u);
  EXPECT_TRUE(openai_.requests().empty());

  // A new UTC day starts from nothing.
  clock_.advance(std::chrono::hours(24));
  ASSERT_TRUE(cloud_only.gateway->call(call_for("brief", cloud_only.model)));
  EXPECT_EQ(openai_.requests().size(), 1u);
}

TEST_F(LlmGateway, UnreadableUsageRefusesCloudCalls) {
  set_budget(1000);
  exec("DROP TABLE ai_usage_log");
  exec("CREATE TABLE ai_usage_log (id INTEGER PRIMARY KEY)");
  auto cloud_only = gateway(config(AiRoutingMode::CloudOnly), AiTaskClass::DealBrief);
  auto refused = cloud_only.gateway->call(call_for("brief", cloud_only.model));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("IO error: Cloud token budget could not be checked"))
      << refused.error().text();
  EXPECT_TRUE(openai_.requests().empty());

  auto chat = gateway(config(AiRoutingMode::Balanced), AiTaskClass::WorkspaceChat);
  auto no_chat = chat.gateway->call(call_for("chat", chat.model));
  ASSERT_FALSE(no_chat);
  EXPECT_NE(no_chat.error().text().find("could not be checked"), std::string::npos);
  EXPECT_TRUE(openai_.requests().empty());

  // A database without the log table yet has spent nothing.
  exec("DROP TABLE ai_usage_log");
  ASSERT_TRUE(cloud_only.gateway->call(call_for("brief again", cloud_only.model)));
}

class LocalCircuit : public LlmGateway {
 protected:
  std::string closed_port_url() {
    FakeOpenAiServer gone;
    return gone.base_url();
  }
  // Five cold-sidecar failures in a row; the fifth opens the circuit (and may
  // already escalate).
  void open_the_circuit(CachedLlmGateway& gw) {
    for (int i = 0; i < 4; ++i) {
      auto failed = gw.call(call_for("warm " + std::to_string(i), "qwen3"));
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().text().find("circuit open"), std::string::npos);
      EXPECT_FALSE(local_circuit::is_open(clock_));
    }
    (void)gw.call(call_for("warm 4", "qwen3"));
    ASSERT_TRUE(local_circuit::is_open(clock_));
  }
};

TEST_F(LocalCircuit, SixthCallFailsFastAndEscalatesBulkWork) {
  auto c = config(AiRoutingMode::Balanced, closed_port_url(), AiProvider::LlamaCpp);
  auto gw = gateway(c, AiTaskClass::BulkTriage);
  open_the_circuit(*gw.gateway);
  const auto cloud_before = openai_.requests().size();
  const auto waits_before = sleeper_.waits().size();

  auto escalated = gw.gateway->call(call_for("sixth", "qwen3"));
  ASSERT_TRUE(escalated) << escalated.error().text();
  EXPECT_EQ(escalated->content, "from the cloud");
  EXPECT_EQ(sleeper_.waits().size(), waits_before);  // the local side failed at once
  ASSERT_EQ(openai_.requests().size(), cloud_before + 1);
  EXPECT_EQ(nlohmann::json::parse(openai_.requests().back().body)["model"], "gpt-5-nano");
  // Every failed llama.cpp call gave its admission slot back.
  EXPECT_EQ(admission::permits().available(), admission::permits().capacity());
}

TEST_F(LocalCircuit, NoEscalationWhenSwitchedOffOrForPinnedPersonalMail) {
  auto c = config(AiRoutingMode::Balanced, closed_port_url(), AiProvider::LlamaCpp);
  c.email_source_policy = core::EmailSourcePolicy::LocalOnlyForPersonal;
  auto personal = gateway(c, AiTaskClass::BulkTriage, 100, core::email_provenance::EmailProvenance::Personal);
  open_the_circuit(*personal.gateway);
  const auto waits_before = sleeper_.waits().size();
  auto kept_local = personal.gateway->call(call_for("personal", "qwen3"));
  ASSERT_FALSE(kept_local);
  EXPECT_TRUE(kept_local.error().text().starts_with(
      "HTTP error: Local AI unavailable: llama.cpp sidecar unreachable (circuit open, retrying in 1"))
      << kept_local.error().text();
  EXPECT_EQ(sleeper_.waits().size(), waits_before);  // failed at once
  EXPECT_TRUE(openai_.requests().empty());

  testing::ScopedEnv env;
  env.set(kLocalEscalationEnv, " OFF ");
  auto bulk = gateway(config(AiRoutingMode::Balanced, closed_port_url(), AiProvider::LlamaCpp), AiTaskClass::BulkTriage);
  auto switched_off = bulk.gateway->call(call_for("bulk", "qwen3"));
  ASSERT_FALSE(switched_off);
  EXPECT_NE(switched_off.error().text().find("circuit open"), std::string::npos);
  EXPECT_TRUE(openai_.requests().empty());
}

TEST_F(LlmGateway, TransientCloudFailureFallsBackToLocalForBulkWork) {
  openai_.scripted().push_times(3, testing::ScriptedAnswer::server_error(503));
  auto balanced = gateway(config(AiRoutingMode::Balanced), AiTaskClass::BulkExtraction);
  auto answer = balanced.gateway->call(call_for("extract", balanced.model));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->diagnostics->provider, "Ollama");
}

TEST_F(LlmGateway, OutputTokensOfTheCallLogComeFromTheTotalWhenNotReported) {
  openai_.chat_reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"prompt_tokens":70,"total_tokens":100}})");
  auto gw = gateway(config(AiRoutingMode::CloudOnly), AiTaskClass::MeetingPrep);
  ASSERT_TRUE(gw.gateway->call(call_for("a", gw.model)));
  EXPECT_EQ(scalar<std::int64_t>("SELECT tokens_output FROM ai_usage_log"), 30);
  EXPECT_EQ(scalar<std::string>("SELECT provider FROM ai_usage_log"), "OpenAI");
  EXPECT_EQ(scalar<std::string>("SELECT model_id FROM llm_cache"), gw.model);
}

TEST_F(LlmGateway, NonTransientCloudErrorsAreReturnedAndLoggedOncePerMinute) {
  openai_.scripted().push(testing::ScriptedAnswer::server_error(400, R"({"error":"no such model","request_id":"r-1"})"));
  openai_.scripted().push(testing::ScriptedAnswer::server_error(400, R"({"error":"no such model","request_id":"r-2"})"));
  testing::LogCapture logs;
  auto gw = gateway(config(AiRoutingMode::CloudOnly), AiTaskClass::MeetingPrep);
  auto first = gw.gateway->call(call_for("a", gw.model));
  auto second = gw.gateway->call(call_for("b", gw.model));
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text().find("r-2"), std::string::npos);
  EXPECT_EQ(logs.count("Cloud LLM call failed; not falling back"), 1u);
  EXPECT_TRUE(ollama_.requests().empty());
}

TEST(LlmBuilders, SmallModelsOverridesAndProxyTaskClass) {
  testing::ScopedEnv env;
  core::AiProviderConfig c;
  c.local_provider = profile(AiProvider::Ollama, "qwen3", std::nullopt);
  c.cloud_provider = profile(AiProvider::Anthropic, "claude-sonnet-4-6", std::nullopt);
  EXPECT_EQ(build_client_for_task(c, AiTaskClass::ActionableScreening, "k", std::nullopt)->model(), "claude-haiku-4-5");
  c.routing_mode = AiRoutingMode::CloudOnly;
  env.set(kCloudOnlyBulkSmallEnv, "off");
  EXPECT_EQ(build_client_for_task(c, AiTaskClass::ActionableScreening, "k", std::nullopt)->model(), "claude-sonnet-4-6");

  // A cloud override wins over local_only; without a key there is no cloud and no fallback.
  c.routing_mode = AiRoutingMode::LocalOnly;
  c.task_overrides.push_back({AiTaskClass::DealBrief, core::AiRouteTarget::Cloud, std::string("claude-opus-x")});
  auto client = build_client_for_task(c, AiTaskClass::DealBrief, std::nullopt, std::nullopt);
  EXPECT_TRUE(client->target_cloud());
  EXPECT_FALSE(client->parts().cloud_primary);
  EXPECT_FALSE(client->parts().fallback_local);
  LlmRequest request;
  request.prompt = "x";
  auto refused = client->complete(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "IO error: Cloud AI task requested but no cloud API key/provider is configured");
}

TEST(LlmExecutionGuardPools, ThirdLocalCallWaitsForAFreeSlot) {
  auto first = acquire_llm_execution_guard("p", false);
  auto second = acquire_llm_execution_guard("p", false);
  struct FreeingSleeper : core::Sleeper {
    LlmExecutionGuard* to_free;
    int sleeps = 0;
    void sleep_for(std::chrono::milliseconds d) override {
      EXPECT_EQ(d, std::chrono::milliseconds(25));
      if (++sleeps == 2) to_free->release();
    }
  } sleeper;
  sleeper.to_free = &first;
  // A cloud call is not held up by the local pool.
  auto cloud = acquire_llm_execution_guard("p", true, sleeper);
  EXPECT_EQ(sleeper.sleeps, 0);
  auto third = acquire_llm_execution_guard("p", false, sleeper);
  EXPECT_TRUE(third.holds());
  EXPECT_EQ(sleeper.sleeps, 2);
}

}  // namespace
}  // namespace parvix::ai::llm
