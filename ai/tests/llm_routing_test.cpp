// Task routing: the cloud-or-local table under each mode, overrides, the
// embeddings source, the tenant rule and personal mail; profile resolution,
// provider choice and the live llama.cpp address.
#include <gtest/gtest.h>

#include "parvix/ai/llm_routing.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai::llm {
namespace {

using core::AiProvider;
using core::AiProviderConfig;
using core::AiProviderProfile;
using core::AiRoutingMode;
using core::AiTaskClass;
using core::email_provenance::EmailProvenance;

constexpr AiTaskClass kAllTasks[] = {
    AiTaskClass::Embeddings,     AiTaskClass::BulkTriage,  AiTaskClass::BulkExtraction,
    AiTaskClass::WorkspaceChat,  AiTaskClass::EmailDrafting, AiTaskClass::ActionableScreening,
    AiTaskClass::MeetingPrep,    AiTaskClass::DealScoring, AiTaskClass::TranscriptDebrief,
    AiTaskClass::QuickPreview,   AiTaskClass::ChatSignalExtraction, AiTaskClass::ChatPlanning,
    AiTaskClass::DealBrief};

AiProviderProfile profile(AiProvider provider, std::optional<std::string> model = std::nullopt) {
  AiProviderProfile p;
  p.provider = provider;
  p.model_name = std::move(model);
  return p;
}

AiProviderConfig with_cloud_profile() {
  AiProviderConfig c;
  c.cloud_provider = profile(AiProvider::OpenAi);
  return c;
}

core::FeatureProfileState email_filing(bool rag) {
  core::FeatureProfileState s;
  s.profile = core::FeatureProfile::EmailFiling;
  s.options.rag_enabled = rag;
  return s;
}

class LlmRouting : public ::testing::Test {
 protected:
  testing::ScopedHome home_;
  testing::ScopedEnv env_;
  void SetUp() override { env_.unset("PARVIX_FEATURE_PROFILE"); }
};

TEST_F(LlmRouting, BalancedTableWithAndWithoutCloudProfile) {
  const AiProviderConfig defaults;
  EXPECT_FALSE(target_for_task(defaults, AiTaskClass::BulkTriage));
  EXPECT_TRUE(target_for_task(defaults, AiTaskClass::DealBrief));

  AiProviderConfig ollama;
  ollama.provider = AiProvider::Ollama;
  EXPECT_FALSE(target_for_task(ollama, AiTaskClass::BulkExtraction));
  EXPECT_FALSE(target_for_task(ollama, AiTaskClass::ChatPlanning));
  EXPECT_TRUE(target_for_task(ollama, AiTaskClass::MeetingPrep));

  const auto cloud = with_cloud_profile();
  for (auto task : kAllTasks) {
    EXPECT_EQ(target_for_task(cloud, task), cloud_in_balanced(task)) << core::json::enum_word(task);
    EXPECT_EQ(target_for_task(defaults, task), cloud_without_cloud_profile(task)) << core::json::enum_word(task);
  }
  EXPECT_TRUE(target_for_task(cloud, AiTaskClass::BulkExtraction));
  EXPECT_FALSE(target_for_task(cloud, AiTaskClass::QuickPreview));

  AiProviderConfig main_cloud;  // a cloud main provider counts as a cloud profile
  main_cloud.provider = AiProvider::Anthropic;
  EXPECT_TRUE(target_for_task(main_cloud, AiTaskClass::ChatPlanning));
}

TEST_F(LlmRouting, ModesAndEmbeddingsSource) {
  auto c = with_cloud_profile();
  c.routing_mode = AiRoutingMode::LocalOnly;
  for (auto task : kAllTasks) EXPECT_FALSE(target_for_task(c, task));
  c.embeddings_source = core::EmbeddingsSource::Cloud;
  EXPECT_TRUE(target_for_task(c, AiTaskClass::Embeddings));

  c.embeddings_source.reset();
  c.routing_mode = AiRoutingMode::Balanced;
  EXPECT_FALSE(target_for_task(c, AiTaskClass::Embeddings));
  c.routing_mode = AiRoutingMode::CloudOnly;
  for (auto task : kAllTasks) EXPECT_TRUE(target_for_task(c, task));
  c.embeddings_source = core::EmbeddingsSource::BuiltIn;
  EXPECT_FALSE(target_for_task(c, AiTaskClass::Embeddings));
}

TEST_F(LlmRouting, FirstOverrideOnlyCounts) {
  auto c = with_cloud_profile();
  c.task_overrides = {{AiTaskClass::DealBrief, core::AiRouteTarget::Local, std::nullopt},
                      {AiTaskClass::DealBrief, core::AiRouteTarget::Cloud, std::string("big-model")},
                      {AiTaskClass::BulkTriage, core::AiRouteTarget::Cloud, std::string("  tiny  ")}};
  EXPECT_FALSE(target_for_task(c, AiTaskClass::DealBrief));
  EXPECT_EQ(override_model_for(c, AiTaskClass::DealBrief), std::nullopt);
  EXPECT_TRUE(target_for_task(c, AiTaskClass::BulkTriage));
  EXPECT_EQ(override_model_for(c, AiTaskClass::BulkTriage), "tiny");
  c.routing_mode = AiRoutingMode::LocalOnly;  // an override comes before the mode
  EXPECT_TRUE(target_for_task(c, AiTaskClass::BulkTriage));
}

TEST_F(LlmRouting, EmailFilingTenantRule) {
  auto c = with_cloud_profile();
  c.routing_mode = AiRoutingMode::CloudOnly;
  c.embeddings_source = core::EmbeddingsSource::Cloud;
  for (auto task : kAllTasks)
    EXPECT_FALSE(target_for_task_with_profile(c, task, std::nullopt, email_filing(false)))
        << core::json::enum_word(task);
  for (auto task : kAllTasks)
    EXPECT_EQ(target_for_task_with_profile(c, task, std::nullopt, email_filing(true)),
              cloud_allowed_for_email_filing(task))
        << core::json::enum_word(task);
  EXPECT_FALSE(target_for_task_with_profile(c, AiTaskClass::DealBrief, std::nullopt, email_filing(true)));
  EXPECT_TRUE(target_for_task_with_profile(c, AiTaskClass::WorkspaceChat, std::nullopt, email_filing(true)));

  env_.set("PARVIX_FEATURE_PROFILE", "email_filing");  // target_for_task reads the tenant state itself
  EXPECT_FALSE(target_for_task(c, AiTaskClass::WorkspaceChat));
}

TEST_F(LlmRouting, PersonalMailStaysLocalUnderThePolicy) {
  auto c = with_cloud_profile();
  c.routing_mode = AiRoutingMode::CloudOnly;
  c.task_overrides = {{AiTaskClass::DealBrief, core::AiRouteTarget::Cloud, std::nullopt}};
  c.email_source_policy = core::EmailSourcePolicy::LocalOnlyForPersonal;
  const core::FeatureProfileState full;
  EXPECT_FALSE(target_for_task_with_profile(c, AiTaskClass::DealBrief, EmailProvenance::Personal, full));
  EXPECT_FALSE(target_for_task_with_profile(c, AiTaskClass::WorkspaceChat, EmailProvenance::Personal, full));
  EXPECT_TRUE(target_for_task_with_profile(c, AiTaskClass::DealBrief, EmailProvenance::ConnectorCopy, full));
  EXPECT_TRUE(target_for_task_with_profile(c, AiTaskClass::DealBrief, std::nullopt, full));
  c.email_source_policy = core::EmailSourcePolicy::ProcessAll;
  EXPECT_TRUE(target_for_task_with_profile(c, AiTaskClass::DealBrief, EmailProvenance::Personal, full));
}

TEST_F(LlmRouting, ResolvedProfileDefaultsAndEmbeddingsUrl) {
  auto anthropic = resolved_profile(profile(AiProvider::Anthropic, std::string("  ")), true);
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(anthropic->model, "claude-haiku-4-5");
  EXPECT_EQ(anthropic->small_model, "claude-haiku-4-5");
  EXPECT_TRUE(anthropic->direct_cloud_api);
  EXPECT_EQ(anthropic->cloud_kind, core::CloudProvider::Anthropic);
  EXPECT_EQ(anthropic->embeddings_url, std::string(core::kAnthropicDefaultBaseUrl));

  auto jorv = resolved_profile(profile(AiProvider::Jorv), true);
  EXPECT_EQ(jorv->model, "bulk");
  EXPECT_FALSE(jorv->direct_cloud_api);
  EXPECT_EQ(jorv->embeddings_url, std::nullopt);

  auto local = profile(AiProvider::Ollama, std::string(" llama3 "));
  local.small_model_name = " ";
  auto ollama = resolved_profile(local, false);
  EXPECT_EQ(ollama->model, "llama3");
  EXPECT_EQ(ollama->small_model, std::nullopt);
  EXPECT_EQ(ollama->local_kind, LocalProviderKind::Ollama);
  EXPECT_EQ(ollama->cloud_kind, std::nullopt);
  EXPECT_EQ(ollama->embeddings_url, std::string(core::kOllamaDefaultBaseUrl));

  auto azure = profile(AiProvider::AzureOpenAi);
  azure.base_url = "https://res.example.com//";
  azure.deployment_name = "d1";
  EXPECT_EQ(resolved_profile(azure, true)->embeddings_url,
            "https://res.example.com/openai/deployments/d1/embeddings?api-version=2024-02-01");

  EXPECT_EQ(resolved_profile(AiProviderProfile{}, true), std::nullopt);
}

TEST_F(LlmRouting, LocalAndCloudProfiles) {
  const AiProviderConfig defaults;
  auto builtin = local_profile(defaults);
  ASSERT_TRUE(builtin);
  EXPECT_EQ(builtin->provider, AiProvider::LlamaCpp);
  EXPECT_EQ(builtin->model, "gemma-4-e4b-q4");
  EXPECT_EQ(cloud_profile(defaults), std::nullopt);

  AiProviderConfig main_cloud;
  main_cloud.provider = AiProvider::OpenAi;
  main_cloud.model_name = "gpt-x";
  EXPECT_EQ(local_profile(main_cloud)->provider, AiProvider::LlamaCpp);
  EXPECT_EQ(cloud_profile(main_cloud)->model, "gpt-x");
  EXPECT_TRUE(cloud_profile(main_cloud)->is_cloud);

  AiProviderConfig local_as_cloud;
  local_as_cloud.cloud_provider = profile(AiProvider::Ollama);
  EXPECT_EQ(cloud_profile(local_as_cloud), std::nullopt);
}

TEST_F(LlmRouting, RemoteLocalProfileIsReportedNotPassedOffAsLocal) {
  testing::LogCapture logs;
  AiProviderConfig c;
  c.local_provider = profile(AiProvider::Ollama);
  c.local_provider->base_url = "http://user:secret@gpu.example.com:11434";
  auto p = local_profile(c);
  ASSERT_TRUE(p);
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "not on this machine"));
  EXPECT_TRUE(logs.contains("gpu.example.com"));
  EXPECT_FALSE(logs.contains("secret"));

  testing::LogCapture quiet;
  c.local_provider->base_url = "http://127.0.0.1:11434";
  local_profile(c);
  EXPECT_FALSE(quiet.contains("not on this machine"));
}

TEST_F(LlmRouting, ProviderForTaskPerMode) {
  auto c = with_cloud_profile();
  EXPECT_TRUE(provider_for_task(c, AiTaskClass::DealBrief, true)->is_cloud);
  EXPECT_FALSE(provider_for_task(c, AiTaskClass::DealBrief, false)->is_cloud);  // no key: local
  EXPECT_FALSE(provider_for_task(c, AiTaskClass::BulkTriage, true)->is_cloud);
  EXPECT_EQ(provider_source_for_task(c, AiTaskClass::DealBrief, true), c.cloud_provider);

  c.routing_mode = AiRoutingMode::CloudOnly;  // cloud even without a key: the routed client reports it
  EXPECT_TRUE(provider_for_task(c, AiTaskClass::BulkTriage, false)->is_cloud);

  AiProviderConfig local_only_config;
  local_only_config.routing_mode = AiRoutingMode::CloudOnly;
  EXPECT_FALSE(provider_for_task(local_only_config, AiTaskClass::DealBrief, true)->is_cloud);
}

TEST_F(LlmRouting, JorvCloudWithoutTokenRunsLocally) {
  AiProviderConfig c;
  c.cloud_provider = profile(AiProvider::Jorv);
  env_.set("PARVIX_DAEMON_PLATFORM_AUTH", "0");
  auto chosen = provider_for_task(c, AiTaskClass::DealBrief, false);
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->is_cloud);
  EXPECT_TRUE(provider_for_task(c, AiTaskClass::DealBrief, true)->is_cloud);
}

TEST_F(LlmRouting, LiveLocalBaseUrl) {
  AiProviderConfig c;
  c.provider = AiProvider::LlamaCpp;
  c.local_provider = profile(AiProvider::LlamaCpp);
  apply_live_local_base_url(c, LocalProviderKind::LlamaCpp, std::string("   "));
  EXPECT_EQ(c.base_url, std::nullopt);
  apply_live_local_base_url(c, LocalProviderKind::Ollama, std::string("http://127.0.0.1:9"));
  EXPECT_EQ(c.base_url, std::nullopt);
  apply_live_local_base_url(c, LocalProviderKind::LlamaCpp, std::string(" http://127.0.0.1:5123 "));
  EXPECT_EQ(c.base_url, "http://127.0.0.1:5123");
  EXPECT_EQ(c.local_provider->base_url, "http://127.0.0.1:5123");

  AiProviderConfig other;
  other.provider = AiProvider::Ollama;
  other.local_provider = profile(AiProvider::Ollama);
  apply_live_local_base_url(other, LocalProviderKind::LlamaCpp, std::string("http://127.0.0.1:5123"));
  EXPECT_EQ(other.base_url, std::nullopt);
  EXPECT_EQ(other.local_provider->base_url, std::nullopt);
}

}  // namespace
}  // namespace parvix::ai::llm
