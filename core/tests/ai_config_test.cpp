#include "parvix/core/ai_config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "parvix/core/files.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core {
namespace {

namespace fs = std::filesystem;
using config::load_ai_config;

std::vector<fs::path> kept_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("ai_config.json.unreadable-")) out.push_back(e.path());
  return out;
}

AiProviderConfig with_provider(std::string_view word) {
  auto c = json::from_text<AiProviderConfig>(fmt::format(R"({{"provider":"{}"}})", word));
  EXPECT_TRUE(c) << word;
  return c ? *c : AiProviderConfig{};
}

TEST(AiConfig, NoFileGivesTheAllAbsentRecordQuietly) {
  testing::ScopedHome home;
  testing::LogCapture log;
  auto c = load_ai_config();
  EXPECT_EQ(c, AiProviderConfig{});
  EXPECT_TRUE(c.task_overrides.empty());
  EXPECT_FALSE(c.effective_base_url());
  EXPECT_TRUE(log.lines().empty());
}

TEST(AiConfig, LoadsTheFileAndSkipsUnknownKeys) {
  testing::ScopedHome home;
  home.write_app_file("ai_config.json",
                      "{\"provider\":\"ollama\",\"api_key\":{\"x\":[1,2]},\"max_tokens\":512,"
                      "\"task_overrides\":[{\"task\":\"deal_brief\",\"target\":\"cloud\"}]} \r\n\t \n");
  auto c = load_ai_config();
  EXPECT_EQ(c.provider, AiProvider::Ollama);
  EXPECT_EQ(c.max_tokens, 512u);
  ASSERT_EQ(c.task_overrides.size(), 1u);
  EXPECT_EQ(c.task_overrides[0].task, AiTaskClass::DealBrief);
  EXPECT_EQ(c.effective_base_url(), "http://localhost:11434");
}

TEST(AiConfig, UnreadableFileGivesDefaultsButIsKeptAndReported) {
  const char* bad_files[] = {
      R"({"provider":"openai"})",
      R"({"provider":"Open_Ai"})",
      R"({"task_overrides":null})",
      R"({"model_name":"a","model_name":"b"})",
      R"({"max_tokens":4294967296})",
      R"({"max_tokens":-1})",
      R"({"provider":"ollama"} x)",
      R"({"task_overrides":[{"target":"local"}]})",
      R"({"local_provider":{"provider":"ollama","provider":"ollama"}})",
      "{\"model_name\":\"\xff\"}",
  };
  for (const char* bad : bad_files) {
    SCOPED_TRACE(bad);
    testing::ScopedHome home;
    testing::LogCapture log;
    testing::FakeClock clock(1'700'000'000);
    auto path = home.write_app_file("ai_config.json", bad);

    EXPECT_EQ(load_ai_config(clock), AiProviderConfig{});
    EXPECT_TRUE(log.contains(spdlog::level::warn, "AiConfig: "));

    auto copies = kept_copies(home.app_data_dir());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "ai_config.json.unreadable-1700000000");
    EXPECT_EQ(files::read_file(copies[0]), bad);
    EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(files::read_file(path), bad) << "the file itself is left alone";

    // Later reads of the same text keep no second copy.
    clock.set_unix_seconds(1'700'000'100);
    EXPECT_EQ(load_ai_config(clock), AiProviderConfig{});
    EXPECT_EQ(kept_copies(home.app_data_dir()).size(), 1u);
  }
}

TEST(AiConfig, EachDifferentUnreadableTextIsKept) {
  testing::ScopedHome home;
  testing::LogCapture log;
  testing::FakeClock clock(1'700'000'000);
  home.write_app_file("ai_config.json", R"({"provider":"openai"})");
  load_ai_config(clock);
  home.write_app_file("ai_config.json", R"({"provider":"OLLAMA"})");
  load_ai_config(clock);  // same second: a suffixed name
  auto copies = kept_copies(home.app_data_dir());
  ASSERT_EQ(copies.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& p : copies) texts.push_back(*files::read_file(p));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"provider":"OLLAMA"})", R"({"provider":"openai"})"}));
}

TEST(AiConfig, DirectoryInPlaceOfTheFileGivesDefaults) {
  testing::ScopedHome home;
  testing::LogCapture log;
  fs::create_directories(home.app_data_dir() / "ai_config.json");
  EXPECT_EQ(load_ai_config(), AiProviderConfig{});
  EXPECT_TRUE(kept_copies(home.app_data_dir()).empty());
}

TEST(AiConfig, DefaultBaseUrlByProvider) {
  struct Case {
    const char* word;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"amd_lemonade", "http://localhost:13305/api/v1"},
      {"ollama", "http://localhost:11434"},
      {"open_ai", "https://api.openai.com/v1"},
      {"anthropic", "https://api.anthropic.com/v1"},
      {"foundry_local", std::nullopt},
      {"llama_cpp", std::nullopt},
      {"embedded", std::nullopt},
      {"google_gemini", std::nullopt},
      {"jorv", std::nullopt},
  };
  for (const auto& c : cases) {
    auto cfg = with_provider(c.word);
    EXPECT_EQ(cfg.effective_base_url(), c.url) << c.word;
    EXPECT_EQ(cfg.effective_embeddings_url(), c.url) << c.word;
    EXPECT_EQ(AiProviderProfile::from_config(cfg).effective_base_url(), c.url) << c.word;
  }
}

TEST(AiConfig, GivenBaseUrlIsUsedUnchanged) {
  AiProviderConfig c;
  c.provider = AiProvider::OpenAi;
  c.base_url = "";
  EXPECT_EQ(c.effective_base_url(), "");
  c.base_url = "http://127.0.0.1:9000/v1/";
  EXPECT_EQ(c.effective_base_url(), "http://127.0.0.1:9000/v1/");
  c.provider = AiProvider::Ollama;
  c.base_url = " http://box:11434 ";
  EXPECT_EQ(c.effective_base_url(), " http://box:11434 ");
  EXPECT_EQ(c.effective_embeddings_url(), c.effective_base_url());
  c.provider.reset();
  EXPECT_EQ(c.effective_base_url(), " http://box:11434 ");
}

TEST(AiConfig, AzureDeploymentUrls) {
  AiProviderConfig c;
  c.provider = AiProvider::AzureOpenAi;
  EXPECT_EQ(c.effective_base_url(), "/openai/deployments/default/chat/completions?api-version=2024-02-01");
  EXPECT_EQ(c.effective_embeddings_url(), "/openai/deployments/default/embeddings?api-version=2024-02-01");

  c.base_url = "https://res.openai.azure.com //";
  c.deployment_name = "chat";
  c.api_version = "2024-06-01";
  EXPECT_EQ(c.effective_base_url(),
            "https://res.openai.azure.com /openai/deployments/chat/chat/completions?api-version=2024-06-01");
  EXPECT_EQ(c.effective_embeddings_url(),
            "https://res.openai.azure.com /openai/deployments/chat/embeddings?api-version=2024-06-01");
  c.embeddings_model = "text-embedding-3-small";
  EXPECT_EQ(c.effective_embeddings_url(), "https://res.openai.azure.com /openai/deployments/text-embedding-3-small/"
                                          "embeddings?api-version=2024-06-01");
  c.embeddings_deployment_name = "emb";
  EXPECT_EQ(c.effective_embeddings_url(),
            "https://res.openai.azure.com /openai/deployments/emb/embeddings?api-version=2024-06-01");

  // Present values are used even when empty.
  c.deployment_name = "";
  c.api_version = "";
  EXPECT_EQ(c.effective_base_url(), "https://res.openai.azure.com /openai/deployments//chat/completions?api-version=");

  // A profile applies the same rules to its own fields.
  AiProviderProfile p;
  p.provider = AiProvider::AzureOpenAi;
  p.base_url = "https://p.test/";
  EXPECT_EQ(p.effective_base_url(), "https://p.test/openai/deployments/default/chat/completions?api-version=2024-02-01");
}

TEST(AiConfig, ProfileFromConfigTakesTheTopLevelFieldsOnly) {
  auto c = json::from_text<AiProviderConfig>(R"({
    "provider":"anthropic","model_name":"m","base_url":"https://b.test","embeddings_model":"e",
    "deployment_name":"d","embeddings_deployment_name":"ed","api_version":"v","timeout_secs":30,
    "temperature":0.5,"max_tokens":100,"max_retries":2,"industry_profile":"saas",
    "local_provider":{"provider":"ollama","model_name":"llama","small_model_name":"tiny"}})");
  ASSERT_TRUE(c);
  auto p = AiProviderProfile::from_config(*c);
  AiProviderProfile want{AiProvider::Anthropic, "m", std::nullopt, "https://b.test", "e", "d", "ed", "v",
                         30u, 0.5f, 100u, 2u};
  EXPECT_EQ(p, want);
}

TEST(AiConfig, WritesEveryKeyInOrder) {
  EXPECT_EQ(json::to_compact(AiProviderConfig{}),
            R"({"provider":null,"model_name":null,"base_url":null,"embeddings_model":null,)"
            R"("local_dense_embeddings_enabled":null,"local_dense_embedding_dim":null,"deployment_name":null,)"
            R"("embeddings_deployment_name":null,"api_version":null,"timeout_secs":null,"temperature":null,)"
            R"("max_tokens":null,"max_retries":null,"extraction_engine":null,"aggressive_signals":null,)"
            R"("industry_profile":null,"routing_mode":null,"local_provider":null,"cloud_provider":null,)"
            R"("task_overrides":[],"tier_preset":null,"email_source_policy":null,"embeddings_source":null,)"
            R"("verdict_model_override":null})");

  AiProviderProfile p;
  p.provider = AiProvider::Jorv;
  p.temperature = 0.2f;
  EXPECT_EQ(json::to_compact(p),
            R"({"provider":"jorv","model_name":null,"small_model_name":null,"base_url":null,)"
            R"("embeddings_model":null,"deployment_name":null,"embeddings_deployment_name":null,)"
            R"("api_version":null,"timeout_secs":null,"temperature":0.2,"max_tokens":null,"max_retries":null})");

  AiProviderConfig c;
  c.temperature = 0.2f;
  c.max_tokens = 7;
  EXPECT_EQ(json::to_pretty(c).substr(0, 2), "{\n");
  EXPECT_NE(json::to_pretty(c).find("\n  \"temperature\": 0.2,\n"), std::string::npos);
  EXPECT_EQ(json::to_pretty(c).back(), '}');
  c.temperature = 1.0f;
  EXPECT_NE(json::to_compact(c).find(R"("temperature":1.0,)"), std::string::npos);
}

TEST(AiConfig, WrittenRecordReadsBackEqual) {
  AiProviderConfig c;
  c.provider = AiProvider::AzureOpenAi;
  c.model_name = "gpt";
  c.local_dense_embeddings_enabled = false;
  c.local_dense_embedding_dim = 4294967295u;
  c.timeout_secs = 18446744073709551615ull;
  c.temperature = 0.7f;
  c.aggressive_signals = true;
  c.routing_mode = AiRoutingMode::Custom;
  c.local_provider = AiProviderProfile{};
  c.local_provider->small_model_name = "s";
  c.local_provider->temperature = 0.1f;
  c.task_overrides = {{AiTaskClass::Embeddings, AiRouteTarget::Local, "m"},
                      {AiTaskClass::DealScoring, AiRouteTarget::Cloud, std::nullopt}};
  c.tier_preset = TierPreset::MaxCloud;
  c.email_source_policy = EmailSourcePolicy::SkipPersonalEntirely;
  c.embeddings_source = EmbeddingsSource::BuiltIn;
  c.verdict_model_override = " v ";
  for (auto text : {json::to_compact(c), json::to_pretty(c)}) {
    auto back = json::from_text<AiProviderConfig>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c);
  }

  c.temperature = std::numeric_limits<float>::infinity();
  auto back = json::from_text<AiProviderConfig>(json::to_compact(c));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->temperature);
}

TEST(AiConfig, ReadingRules) {
  // Temperature takes any number, held as the nearest float; beyond the float
  // range it reads as infinite and so writes as null.
  auto t = json::from_text<AiProviderConfig>(R"({"temperature":1})");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->temperature, 1.0f);
  t = json::from_text<AiProviderConfig>(R"({"temperature":1e300})");
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->temperature);
  EXPECT_TRUE(std::isinf(*t->temperature));

  const char* bad[] = {
      R"({"temperature":"0.2"})", R"({"timeout_secs":-1})", R"({"max_retries":1.0})",
      R"({"aggressive_signals":"true"})", R"({"local_provider":[]})", R"({"routing_mode":"Balanced"})",
      R"([])",
  };
  for (const char* b : bad) EXPECT_FALSE(json::from_text<AiProviderConfig>(b)) << b;

  auto dup = json::from_text<AiProviderConfig>(R"({"provider":"jorv","provider":"jorv"})");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().message.starts_with("duplicate field `provider`"));

  auto nulls = json::from_text<AiProviderConfig>(R"({"provider":null,"local_provider":null,"temperature":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, AiProviderConfig{});
}

TEST(AiConfig, CommandArgumentsAcceptTheOneKeyObjectForm) {
  auto v = json::Value::parse(R"({"provider":{"open_ai":null},"cloud_provider":{"provider":{"anthropic":null}}})");
  auto c = json::read_value<AiProviderConfig>(v, json::Source::Parsed);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->provider, AiProvider::OpenAi);
  EXPECT_EQ(c->cloud_provider->provider, AiProvider::Anthropic);
  EXPECT_FALSE(json::read_value<AiProviderConfig>(v, json::Source::Text));
}

TEST(AiConfig, ProviderSidesAndNames) {
  for (auto p : {AiProvider::AmdLemonade, AiProvider::Ollama, AiProvider::FoundryLocal, AiProvider::LlamaCpp,
                 AiProvider::Embedded})
    EXPECT_TRUE(is_local_provider(p) && !is_cloud_provider(p));
  for (auto p : {AiProvider::AzureOpenAi, AiProvider::OpenAi, AiProvider::GoogleGemini, AiProvider::Anthropic,
                 AiProvider::Jorv})
    EXPECT_TRUE(is_cloud_provider(p) && !is_local_provider(p));
  EXPECT_EQ(json::enum_display(AiProvider::OpenAi), "OpenAi");
  EXPECT_EQ(json::to_compact(AiProvider::AzureOpenAi), R"("azure_open_ai")");
}

}  // namespace
}  // namespace parvix::core
