#include "parvix/ai/provider_config.hpp"

#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>

namespace parvix::ai {
namespace {

namespace json = core::json;

LocalProviderConfig with_url(std::optional<std::string> url, bool is_cloud = false) {
  LocalProviderConfig c;
  c.kind = LocalProviderKind::Ollama;
  c.base_url = std::move(url);
  c.is_cloud = is_cloud;
  return c;
}

TEST(ProviderKind, ReadsItsJsonNamesAndListsThemOnAnUnknownOne) {
  const std::pair<const char*, LocalProviderKind> names[] = {
      {"foundry_local", LocalProviderKind::FoundryLocal}, {"lemonade", LocalProviderKind::Lemonade},
      {"ollama", LocalProviderKind::Ollama},              {"llama_cpp", LocalProviderKind::LlamaCpp},
      {"anthropic", LocalProviderKind::Anthropic},        {"open_ai", LocalProviderKind::OpenAi},
      {"google_gemini", LocalProviderKind::GoogleGemini}, {"azure_open_ai", LocalProviderKind::AzureOpenAi},
      {"jorv", LocalProviderKind::Jorv},                  {"embedded", LocalProviderKind::Embedded},
  };
  for (auto [word, kind] : names) {
    EXPECT_EQ(json::read_value<LocalProviderKind>(json::Value(word)), kind) << word;
    EXPECT_EQ(json::read_value<LocalProviderKind>(json::Value::parse(fmt::format(R"({{"{}":null}})", word))), kind);
  }
  auto bad = json::read_value<LocalProviderKind>(json::Value("openai"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("`foundry_local`, `lemonade`, `ollama`, `llama_cpp`, `anthropic`, `open_ai`, "
                                    "`google_gemini`, `azure_open_ai`, `jorv`, `embedded`"),
            std::string::npos)
      << bad.error().text();
  EXPECT_FALSE(json::read_value<LocalProviderKind>(json::Value::parse(R"({"ollama":1})")));
}

TEST(ProviderKind, DisplayAndDebugNames) {
  EXPECT_EQ(display_name(LocalProviderKind::OpenAi), "OpenAI");
  EXPECT_EQ(display_name(LocalProviderKind::LlamaCpp), "llama.cpp");
  EXPECT_EQ(display_name(LocalProviderKind::Jorv), "Jorv AI");
  EXPECT_EQ(display_name(LocalProviderKind::AzureOpenAi), "Azure OpenAI");
  EXPECT_TRUE(display_name(LocalProviderKind::Embedded).starts_with("Embedded ("));
  EXPECT_EQ(debug_name(LocalProviderKind::FoundryLocal), "FoundryLocal");
  std::unordered_set<LocalProviderKind> set{LocalProviderKind::Ollama, LocalProviderKind::Ollama};
  EXPECT_EQ(set.size(), 1u);
}

TEST(ValidateBaseUrl, OnlyTheLoopbackHostPasses) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},
      {"http://localhost:11434", true},
      {"http://127.0.0.1:8080/v1", true},
      {"https://localhost:8443", true},
      {"http://localhost", true},
      {"http://localhost/api", true},
      {"http://192.168.1.5:11434", false},
      {"http://localhost.evil.com", false},
      {"http://localhost.evil.com:11434", false},
      {"ftp://localhost", false},
      {"HTTP://localhost:11434", false},
      {"localhost:11434", false},
      {"", false},
      {"http://127.0.0.1.nip.io", false},
      {"http://localhostx", false},
      // A user part puts the real host after "@".
      {"http://localhost:1@evil.example/", false},
      {"http://localhost@evil.example", false},
      {"http://127.0.0.1:80@evil.example:8080/v1", false},
      {"http://localhost:pass@localhost/", false},
      {"http://localhost:99999", false},
      {"http://localhost:80abc", false},
      {"http://localhost/ evil", false},
  };
  for (const auto& [url, ok] : cases) {
    auto r = with_url(url).validate_base_url();
    EXPECT_EQ(r.has_value(), ok) << url.value_or("<absent>");
    if (!r) {
      EXPECT_EQ(r.error(), "Base URL must be localhost for security. Got: " + *url);
    }
  }
}

TEST(IsCloudBaseUrl, RemoteHttpServicesOnly) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {"", false},
      {"http://localhost:11434", false},
      {"https://127.0.0.1/v1", false},
      {"https://api.openai.com/v1", true},
      {"http://192.168.1.5", true},
      {"http://localhost:1@evil.example/", true},
      {"api.openai.com/v1", false},
      {"ftp://files.example", false},
  };
  for (const auto& [url, cloud] : cases) EXPECT_EQ(is_cloud_base_url(url), cloud) << url.value_or("<absent>");
}

TEST(LiveLocalUrl, StoresTrimmedWithoutTrailingSlashesAndClears) {
  using namespace live_local_url;
  set_live_local_base_url(std::nullopt);
  EXPECT_FALSE(get_live_local_base_url());
  set_live_local_base_url("  http://127.0.0.1:51234// \n");
  EXPECT_EQ(get_live_local_base_url(), "http://127.0.0.1:51234");
  set_live_local_base_url("   ");
  EXPECT_FALSE(get_live_local_base_url());
  set_live_local_base_url("http://127.0.0.1:1");
  set_live_local_base_url(std::nullopt);
  EXPECT_FALSE(get_live_local_base_url());

  // Readers see the old or the new value, never a torn one.
  const std::string a = "http://127.0.0.1:1111", b = "http://127.0.0.1:2222/with/a/longer/path";
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) set_live_local_base_url(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    auto v = get_live_local_base_url();
    if (v) {
      EXPECT_TRUE(*v == a || *v == b) << *v;
    }
  }
  writer.join();
  set_live_local_base_url(std::nullopt);
}

TEST(OutputTokenLimit, DigitRunBeforeKThenTheFamily) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"gpt-4-32k", 32000},
      {"claude-2-100k", 100000},
      {"qwen2.5-7b-instruct-128k", 128000},
      {"claude-3-5-sonnet", 8192},
      {"GPT-4o", 16384},
      {"o3-mini", 16384},
      {"omni-model", 4096},
      {"gemini-1.5-pro", 8192},
      {"llama3.1:8b", 4096},
      {"", 4096},
      {"model-12345678901k-8k", 8000},   // the too-long run is skipped
      {"model-4294967k", 4294967000u},
      {"model-4294968k", 4294967295u},   // saturates
      {"model-4294967296k-2k", 2000},    // beyond 32 bits: skipped
      {"Mixtral-8X7B-32K", 32000},
  };
  for (const auto& [id, limit] : cases) EXPECT_EQ(provider_defaults::model_output_token_limit(id), limit) << id;
}

}  // namespace
}  // namespace parvix::ai
