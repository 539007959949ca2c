// The knowledge base's embedder choice from the AI configuration.
#include "parvix/pipelines/kb_embedder.hpp"

#include <gtest/gtest.h>

#include "kb_fixture.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::pipelines::test {
namespace {

using parvix::testing::LogCapture;

class KbEmbedderTest : public KbTest {};

TEST_F(KbEmbedderTest, ChoiceByConfiguration) {
  const std::string fake = server_.base_url();
  struct Case {
    std::string name;
    std::optional<std::string> ai_config;  // none: no file
    std::optional<std::string> api_key;
    std::optional<std::string> model;  // none: the built-in choice
    std::string log;                   // expected warning, empty for none
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt, std::nullopt, ""},
      {"no source", R"({"provider":"open_ai"})", "sk-x", std::nullopt, ""},
      {"built_in", R"({"embeddings_source":"built_in"})", std::nullopt, std::nullopt, ""},
      {"local without a local profile", R"({"embeddings_source":"local","provider":"open_ai"})", "sk-x", std::nullopt,
       ""},
      {"cloud open_ai blank key", R"({"embeddings_source":"cloud","cloud_provider":{"provider":"open_ai"}})", "  ",
       std::nullopt, "kb: cloud embedding provider has no API key; falling back to built-in"},
      {"cloud open_ai no key", R"({"embeddings_source":"cloud","cloud_provider":{"provider":"open_ai"}})",
       std::nullopt, std::nullopt, "kb: cloud embedding provider has no API key; falling back to built-in"},
      {"cloud open_ai with key", R"({"embeddings_source":"cloud","cloud_provider":{"provider":"open_ai"}})",
       "sk-secret-123", "text-embedding-3-small", ""},
      {"cloud from the top-level provider", R"({"embeddings_source":"cloud","provider":"azure_open_ai",)"
                                            R"("base_url":"https://x.example/"})",
       "sk-secret-123", "text-embedding-3-small", ""},
      {"cloud anthropic without model", R"({"embeddings_source":"cloud","cloud_provider":{"provider":"anthropic"}})",
       "sk-x", std::nullopt, "kb: no resolvable embedding route for chosen embeddings_source; falling back to built-in"},
      {"embedded without model", R"({"embeddings_source":"local","local_provider":{"provider":"embedded"}})",
       std::nullopt, std::nullopt,
       "kb: no resolvable embedding route for chosen embeddings_source; falling back to built-in"},
      {"local ollama at a remote address",
       R"({"embeddings_source":"local","local_provider":{"provider":"ollama","base_url":"http://192.0.2.1:11434",)"
       R"("embeddings_model":"nomic-embed-text"}})",
       std::nullopt, std::nullopt, "kb: failed to build configured embedding provider; falling back to built-in"},
      {"cloud key over plain http to a remote host",
       R"({"embeddings_source":"cloud","cloud_provider":{"provider":"open_ai","base_url":"http://192.0.2.1/v1"}})",
       "sk-secret-123", std::nullopt, "kb: failed to build configured embedding provider; falling back to built-in"},
      {"local ollama without model takes the in-process model",
       R"({"embeddings_source":"local","local_provider":{"provider":"ollama","embeddings_model":"   "}})",
       std::nullopt, "BAAI/bge-small-en-v1.5", ""},
      {"local server with a model", R"({"embeddings_source":"local","local_provider":{"provider":"amd_lemonade",)"
                                    R"("base_url":")" + fake + R"(","embeddings_model":" hash-384 "}})",
       std::nullopt, "hash-384", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_.app_data_dir() / "ai_config.json");
    if (c.ai_config) home_.write_app_file("ai_config.json", *c.ai_config);
    ASSERT_TRUE(store::update_settings(store(), [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
      s.api_key = c.api_key;
      return {};
    }));
    LogCapture logs;
    const kb::EmbedderChoice choice = kb::resolve_kb_embedder(store());
    if (c.model) {
      ASSERT_FALSE(choice.is_built_in());
      EXPECT_EQ(choice.configured->model, *c.model);
      EXPECT_TRUE(choice.configured->provider);
    } else {
      EXPECT_TRUE(choice.is_built_in());
    }
    if (c.log.empty()) EXPECT_EQ(logs.count("kb: "), 0u);
    else EXPECT_TRUE(logs.contains(spdlog::level::warn, c.log));
    for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find("sk-secret-123"), std::string::npos) << line.text;
  }
}

TEST(KbEmbedderProfile, AzureUrlAndModelRules) {
  core::AiProviderProfile azure;
  azure.provider = core::AiProvider::AzureOpenAi;
  azure.base_url = "https://x//";
  azure.deployment_name = "d";
  EXPECT_EQ(kb::embedding_base_url_for_profile(azure), "https://x/openai/deployments/d/embeddings?api-version=2024-02-01");
  azure.embeddings_model = "emb";
  azure.api_version = "2025-01-01";
  EXPECT_EQ(kb::embedding_base_url_for_profile(azure),
            "https://x/openai/deployments/emb/embeddings?api-version=2025-01-01");
  azure.embeddings_deployment_name = "emb-dep";
  EXPECT_EQ(kb::embedding_base_url_for_profile(azure),
            "https://x/openai/deployments/emb-dep/embeddings?api-version=2025-01-01");

  core::AiProviderProfile open_ai;
  open_ai.provider = core::AiProvider::OpenAi;
  EXPECT_EQ(kb::embedding_model_for_source(open_ai, core::EmbeddingsSource::Cloud), "text-embedding-3-small");
  EXPECT_EQ(kb::embedding_model_for_source(open_ai, core::EmbeddingsSource::Local), std::nullopt);
  open_ai.embeddings_model = " large ";
  EXPECT_EQ(kb::embedding_model_for_source(open_ai, core::EmbeddingsSource::Cloud), " large ");
}

}  // namespace
}  // namespace parvix::pipelines::test
