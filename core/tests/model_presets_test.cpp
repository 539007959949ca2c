#include "parvix/core/model_presets.hpp"

#include <gtest/gtest.h>

namespace parvix::core::ai_presets {
namespace {

using T = AiTaskClass;
constexpr auto L = AiRouteTarget::Local;
constexpr auto C = AiRouteTarget::Cloud;

AiProviderProfile profile(AiProvider p, std::optional<std::string> model = std::nullopt,
                          std::optional<std::string> small = std::nullopt) {
  AiProviderProfile out;
  out.provider = p;
  out.model_name = std::move(model);
  out.small_model_name = std::move(small);
  return out;
}

const std::vector<T> kOrder = {T::Embeddings,   T::BulkTriage,     T::BulkExtraction, T::ActionableScreening,
                               T::QuickPreview, T::ChatSignalExtraction, T::ChatPlanning, T::WorkspaceChat,
                               T::EmailDrafting, T::MeetingPrep,   T::TranscriptDebrief, T::DealScoring};

// Checks the class order and that no entry is for "deal_brief".
void expect_order(const std::vector<AiTaskRouteOverride>& got) {
  ASSERT_EQ(got.size(), kOrder.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].task, kOrder[i]) << i;
}

TEST(ModelPresets, Prices) {
  struct Case {
    AiProvider provider;
    const char* model;
    std::optional<ModelCost> cost;
  };
  const Case cases[] = {
      {AiProvider::Anthropic, "claude-sonnet-4-6", ModelCost{3.0f, 15.0f}},
      {AiProvider::OpenAi, "claude-sonnet-4-6", std::nullopt},
      {AiProvider::AzureOpenAi, "gpt-5", ModelCost{3.0f, 12.0f}},
      {AiProvider::OpenAi, "GPT-5", std::nullopt},
      {AiProvider::Anthropic, "gpt-5", std::nullopt},
      {AiProvider::OpenAi, "gpt-5-nano", ModelCost{0.15f, 0.6f}},
      {AiProvider::GoogleGemini, "gemini-3.7-flash", ModelCost{0.75f, 3.75f}},
      {AiProvider::GoogleGemini, "gemini-2.5-flash-lite", ModelCost{0.1f, 0.4f}},
      {AiProvider::Jorv, "interactive", std::nullopt},
      {AiProvider::Ollama, "gpt-4o", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cost_for(c.provider, c.model), c.cost) << c.model;
}

TEST(ModelPresets, EmbeddingDimensions) {
  EXPECT_EQ(default_embedding_dim_for(AiProvider::Embedded, "BAAI/bge-small-en-v1.5"), 384u);
  EXPECT_EQ(default_embedding_dim_for(AiProvider::LlamaCpp, "BAAI/bge-small-en-v1.5"), 384u);
  EXPECT_FALSE(default_embedding_dim_for(AiProvider::Ollama, "BAAI/bge-small-en-v1.5"));
  EXPECT_EQ(default_embedding_dim_for(AiProvider::AzureOpenAi, "text-embedding-3-large"), 3072u);
  EXPECT_EQ(default_embedding_dim_for(AiProvider::OpenAi, "text-embedding-ada-002"), 1536u);
  EXPECT_EQ(default_embedding_dim_for(AiProvider::Ollama, "mxbai-embed-large"), 1024u);
  EXPECT_EQ(default_embedding_dim_for(AiProvider::GoogleGemini, "text-embedding-004"), 768u);
  EXPECT_FALSE(default_embedding_dim_for(AiProvider::Ollama, "Nomic-Embed-Text"));
  EXPECT_FALSE(default_embedding_dim_for(AiProvider::Anthropic, "text-embedding-3-small"));
}

TEST(ModelPresets, LocalPowerWithAnthropicAndNoLocalProfile) {
  auto got = expand_to_overrides_from_profiles(TierPreset::LocalPower, profile(AiProvider::Anthropic), std::nullopt);
  expect_order(got);
  std::vector<AiTaskRouteOverride> want = {
      {T::Embeddings, L, "gemma-4-12b-q4"},          {T::BulkTriage, L, "gemma-4-e4b-q4"},
      {T::BulkExtraction, L, "gemma-4-12b-q4"},      {T::ActionableScreening, L, "gemma-4-12b-q4"},
      {T::QuickPreview, L, "gemma-4-12b-q4"},        {T::ChatSignalExtraction, L, "gemma-4-12b-q4"},
      {T::ChatPlanning, C, "claude-haiku-4-5"},      {T::WorkspaceChat, C, "claude-sonnet-4-6"},
      {T::EmailDrafting, C, "claude-sonnet-4-6"},    {T::MeetingPrep, C, "claude-sonnet-4-6"},
      {T::TranscriptDebrief, C, "claude-sonnet-4-6"}, {T::DealScoring, C, "claude-sonnet-4-6"},
  };
  EXPECT_EQ(got, want);
}

TEST(ModelPresets, BalancedAndMaxCloudUseTrimmedProfileNames) {
  auto cloud = profile(AiProvider::OpenAi, "  gpt-4o \t", "\u00a0gpt-4o-mini ");
  auto local = profile(AiProvider::Ollama, " qwen ");

  auto balanced = expand_to_overrides_from_profiles(TierPreset::BalancedCloud, cloud, local);
  expect_order(balanced);
  for (std::size_t i = 0; i < balanced.size(); ++i) {
    EXPECT_EQ(balanced[i].target, C);
    EXPECT_EQ(balanced[i].model_name, i <= 6 ? "gpt-4o-mini" : "gpt-4o") << i;
  }

  auto max = expand_to_overrides_from_profiles(TierPreset::MaxCloud, cloud, local);
  for (const auto& o : max) EXPECT_EQ(o, (AiTaskRouteOverride{o.task, C, "gpt-4o"}));

  // The local profile's trimmed name replaces both built-in local models.
  auto lp = expand_to_overrides_from_profiles(TierPreset::LocalPower, cloud, local);
  EXPECT_EQ(lp[0], (AiTaskRouteOverride{T::Embeddings, L, "qwen"}));
  EXPECT_EQ(lp[1], (AiTaskRouteOverride{T::BulkTriage, L, "qwen"}));

  // Blank names count as not given: the provider's built-in models are used.
  auto blank = expand_to_overrides_from_profiles(TierPreset::BalancedCloud,
                                                 profile(AiProvider::GoogleGemini, "   ", " "), std::nullopt);
  EXPECT_EQ(blank[0].model_name, "gemini-3.1-flash-lite");
  EXPECT_EQ(blank[11].model_name, "gemini-3.6-flash");
  auto jorv = expand_to_overrides_from_profiles(TierPreset::LocalPower, profile(AiProvider::Jorv), std::nullopt);
  EXPECT_EQ(jorv[6].model_name, "bulk");
  EXPECT_EQ(jorv[7].model_name, "interactive");
}

TEST(ModelPresets, CloudProfileWithoutModelsOrWithoutProvider) {
  auto ollama = expand_to_overrides_from_profiles(TierPreset::MaxCloud, profile(AiProvider::Ollama, " "),
                                                  std::nullopt);
  expect_order(ollama);
  for (const auto& o : ollama) EXPECT_EQ(o, (AiTaskRouteOverride{o.task, C, std::nullopt}));

  AiProviderProfile no_provider;
  no_provider.model_name = "ignored";
  for (const auto& cloud : {std::optional<AiProviderProfile>{}, std::optional<AiProviderProfile>{no_provider}}) {
    auto lp = expand_to_overrides_from_profiles(TierPreset::LocalPower, cloud, std::nullopt);
    expect_order(lp);
    for (std::size_t i = 0; i < lp.size(); ++i) {
      if (i < 6)
        EXPECT_EQ(lp[i].target, L) << i;
      else
        EXPECT_EQ(lp[i], (AiTaskRouteOverride{lp[i].task, C, std::nullopt})) << i;
    }
    EXPECT_EQ(lp[1].model_name, "gemma-4-e4b-q4");
    EXPECT_EQ(lp[2].model_name, "gemma-4-12b-q4");
    for (auto preset : {TierPreset::BalancedCloud, TierPreset::MaxCloud})
      for (const auto& o : expand_to_overrides_from_profiles(preset, cloud, profile(AiProvider::Ollama, "x")))
        EXPECT_EQ(o, (AiTaskRouteOverride{o.task, C, std::nullopt}));
  }
}

TEST(ModelPresets, CatalogEntryJson) {
  EXPECT_EQ(json::to_compact(CatalogModel::priced(AiProvider::OpenAi, ModelTier::Small, "gpt-5-nano")),
            R"({"provider":"open_ai","tier":"small","model_id":"gpt-5-nano","cost_per_mtok_in":0.15,)"
            R"("cost_per_mtok_out":0.6})");
  auto unpriced = CatalogModel::priced(AiProvider::Jorv, ModelTier::Large, "interactive");
  EXPECT_EQ(json::to_compact(unpriced),
            R"({"provider":"jorv","tier":"large","model_id":"interactive","cost_per_mtok_in":null,)"
            R"("cost_per_mtok_out":null})");
  auto back = json::from_text<CatalogModel>(json::to_compact(unpriced));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, unpriced);
}

}  // namespace
}  // namespace parvix::core::ai_presets
