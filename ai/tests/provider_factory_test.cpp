#include "parvix/ai/provider_factory.hpp"

#include <gtest/gtest.h>

#include "fake_embedding_engine.hpp"
#include "parvix/ai/detection.hpp"
#include "parvix/ai/embedded_provider.hpp"
#include "parvix/testing/fake_http_server.hpp"
#include "parvix/testing/fake_ollama_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai {
namespace {

LocalProviderConfig config(LocalProviderKind kind, std::optional<std::string> base_url, bool is_cloud = false,
                           std::string model = {}) {
  LocalProviderConfig c;
  c.kind = kind;
  c.model = std::move(model);
  c.base_url = std::move(base_url);
  c.connect_timeout_secs = 5;
  c.timeout_secs = 120;
  c.is_cloud = is_cloud;
  return c;
}

TEST(ProviderFactory, LoopbackRuleComesFirst) {
  auto anthropic = config(LocalProviderKind::Anthropic, "https://api.anthropic.com/v1");
  auto refused = create_provider(anthropic);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Invalid configuration: Base URL must be localhost for security. Got: https://api.anthropic.com/v1");
  anthropic.is_cloud = true;
  auto cloud = create_provider(anthropic);  // reaches the cloud constructor, which wants a key
  ASSERT_FALSE(cloud);
  EXPECT_EQ(cloud.error().text(),
            "Invalid configuration: Anthropic requires an API key. Set it in Settings → AI Configuration.");

  auto lan = config(LocalProviderKind::Ollama, "http://192.168.1.5:11434");
  EXPECT_EQ(create_provider(lan).error().kind(), LocalAiErrorKind::InvalidConfig);
  lan.is_cloud = true;
  EXPECT_TRUE(create_provider(lan));
}

TEST(ProviderFactory, EachKindGetsItsBackEnd) {
  testing::ScopedEnv env;
  env.unset("PARVIX_FOUNDRY_BASE_URL");
  struct Case {
    LocalProviderKind kind;
    std::string name;
  };
  for (const auto& c : std::vector<Case>{{LocalProviderKind::FoundryLocal, "Foundry Local (HTTP)"},
                                         {LocalProviderKind::Lemonade, "Lemonade"},
                                         {LocalProviderKind::Ollama, "Ollama"},
                                         {LocalProviderKind::LlamaCpp, "llama.cpp"},
                                         {LocalProviderKind::Jorv, "Jorv AI"},
                                         {LocalProviderKind::Embedded, "Embedded"}}) {
    auto p = create_provider(config(c.kind, std::nullopt));
    ASSERT_TRUE(p) << c.name << ": " << p.error().text();
    EXPECT_EQ((*p)->name(), c.name);
  }
  auto openai = config(LocalProviderKind::OpenAi, std::nullopt);
  openai.api_key = "sk";
  auto p = create_provider(openai);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->name(), "OpenAI");
  EXPECT_TRUE((*p)->supports_embeddings());
}

TEST(ProviderFactory, TheDefaultEmbeddingModelIsOneSharedProvider) {
  auto engine = std::make_shared<test::FakeEmbeddingEngine>();
  set_default_embedding_engine(engine);
  std::vector<LocalProviderPtr> shared;
  for (auto model : {"", "bge-small-en-v1.5", "BAAI/bge-small-en-v1.5"}) {
    auto p = create_shared_provider(config(LocalProviderKind::Embedded, "http://192.168.1.5", false, model));
    ASSERT_TRUE(p) << model;
    shared.push_back(*p);
  }
  EXPECT_EQ(shared[0], shared[1]);
  EXPECT_EQ(shared[1], shared[2]);

  auto other = create_shared_provider(config(LocalProviderKind::Embedded, std::nullopt, false, "BAAI/BGE-small-en-v1.5"));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, shared[0]);
  auto owned = create_provider(config(LocalProviderKind::Embedded, std::nullopt));
  ASSERT_TRUE(owned);
  EXPECT_NE(owned->get(), shared[0].get());

  auto e = shared[0]->embeddings({"", std::vector<std::string>{"one", "two", "three"}});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->model, "BAAI/bge-small-en-v1.5");
  EXPECT_EQ(e->data.size(), 3u);
  set_default_embedding_engine(nullptr);
}

TEST(ProviderFactory, SharedOllamaWorksEndToEnd) {
  testing::FakeOllamaServer server;
  auto p = create_shared_provider(config(LocalProviderKind::Ollama, server.base_url(), false, "llama3.2:3b"));
  ASSERT_TRUE(p);
  ChatCompletionRequest r;
  r.messages = {ChatMessage::user("Hi")};
  auto answer = (*p)->chat_completions(r);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->choices.at(0).message.content, "Hello from Ollama");
}

// --- Detection

int closed_port() {
  testing::FakeHttpServer s;
  s.start();
  int port = s.port();
  s.stop();
  return port;
}

TEST(Detection, NothingListeningGivesThreeUnavailableEntriesWithTheirTexts) {
  const int port = closed_port();
  detection::ProbeTargets targets;
  targets.ollama_tags_url = fmt::format("http://127.0.0.1:{}/api/tags", port);
  targets.lemonade_host = "127.0.0.1";
  targets.lemonade_ports = {static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(port)};
  targets.foundry_base_url = fmt::format("http://127.0.0.1:{}/v1", port);
  auto found = detection::detect_available_providers(targets);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (detection::DetectedProvider{LocalProviderKind::Ollama, false, std::nullopt,
                                                   "Not running. Install from https://ollama.com"}));
  EXPECT_EQ(found[1], (detection::DetectedProvider{LocalProviderKind::Lemonade, false, std::nullopt,
                                                   "Not running. Start the AMD Lemonade server (default port 13305)."}));
  EXPECT_EQ(found[2],
            (detection::DetectedProvider{
                LocalProviderKind::FoundryLocal, false, std::nullopt,
                fmt::format("Not running (no service at http://127.0.0.1:{}/v1). Install/start Foundry Local "
                            "(https://github.com/microsoft/Foundry-Local).",
                            port)}));
}

TEST(Detection, CountsModelsAndExplainsOddAnswers) {
  testing::FakeOllamaServer ollama;
  ollama.installed({});
  testing::FakeOpenAiServer lemonade;  // answers /api/v1/models with one model
  testing::FakeHttpServer foundry;
  foundry.server().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  foundry.start();
  const int closed = closed_port();

  detection::ProbeTargets targets;
  targets.ollama_tags_url = ollama.base_url() + "/api/tags";
  targets.lemonade_host = "127.0.0.1";
  targets.lemonade_ports = {static_cast<std::uint16_t>(closed), static_cast<std::uint16_t>(lemonade.http().port())};
  targets.foundry_base_url = foundry.base_url() + "/v1/";
  testing::LogCapture logs;
  auto found = detection::detect_available_providers(targets);
  EXPECT_EQ(found[0], (detection::DetectedProvider{LocalProviderKind::Ollama, true, 0, std::nullopt}));
  EXPECT_EQ(found[1], (detection::DetectedProvider{LocalProviderKind::Lemonade, true, 1, std::nullopt}));
  EXPECT_TRUE(logs.contains(fmt::format("Lemonade detected on port {} (1 models)", lemonade.http().port())));
  EXPECT_EQ(found[2].detail,
            "Not running (service returned 500 Internal Server Error). Install/start Foundry Local "
            "(https://github.com/microsoft/Foundry-Local).");
  EXPECT_EQ(foundry.requests().at(0).target, "/v1/models");

  testing::ScriptedAnswer broken;
  broken.status = 200;
  broken.body = "not json";
  ollama.scripted().push(broken);
  testing::ScriptedAnswer missing;
  missing.status = 404;
  ollama.scripted().push(missing);
  detection::ProbeTargets only_ollama = targets;
  EXPECT_EQ(detection::detect_available_providers(only_ollama)[0],
            (detection::DetectedProvider{LocalProviderKind::Ollama, true, std::nullopt, std::nullopt}));
  EXPECT_EQ(detection::detect_available_providers(only_ollama)[0].detail, "Unexpected status: 404 Not Found");
}

}  // namespace
}  // namespace parvix::ai
