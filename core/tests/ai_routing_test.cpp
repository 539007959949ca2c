#include "parvix/core/ai_routing.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using json::from_text;
using json::read_value;
using json::Source;
using json::Value;

TEST(AiRouting, WordsReadExactly) {
  EXPECT_EQ(*from_text<AiTaskClass>(R"("deal_brief")"), AiTaskClass::DealBrief);
  for (const char* bad : {R"("DealBrief")", R"("Deal_Brief")", R"("deal_briefs")", R"("EMBEDDINGS")"})
    EXPECT_FALSE(from_text<AiTaskClass>(bad)) << bad;
  EXPECT_EQ(json::enum_display(AiTaskClass::ChatPlanning), "ChatPlanning");
  EXPECT_EQ(json::EnumTable<AiTaskClass>::entries.size(), 13u);
}

TEST(AiRouting, AliasesReadAndTheWrittenWordComesBack) {
  EXPECT_EQ(*from_text<AiPreference>(R"("local_first")"), AiPreference::LocalFirstCloud);
  EXPECT_EQ(*from_text<AiPreference>(R"("LocalFirstCloud")"), AiPreference::LocalFirstCloud);
  EXPECT_EQ(json::to_compact(AiPreference::LocalFirstCloud), R"("LocalFirstCloud")");

  EXPECT_EQ(*from_text<CloudProvider>(R"("azure")"), CloudProvider::AzureOpenAI);
  EXPECT_EQ(json::to_compact(CloudProvider::AzureOpenAI), R"("AzureOpenAI")");
  auto bad = from_text<CloudProvider>(R"("Azure")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `Azure`, expected one of `OpenAI`, `AzureOpenAI`, `GoogleGemini`, `Anthropic`, `Jorv`");
}

TEST(AiRouting, OverrideEntry) {
  AiTaskRouteOverride o{AiTaskClass::WorkspaceChat, AiRouteTarget::Cloud, std::nullopt};
  EXPECT_EQ(json::to_compact(o), R"({"task":"workspace_chat","target":"cloud","model_name":null})");

  auto missing = from_text<AiTaskRouteOverride>(R"({"target":"local"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `task`");

  auto dup = from_text<AiTaskRouteOverride>(R"({"task":"embeddings","task":"embeddings","target":"local"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `task`");

  auto full = from_text<AiTaskRouteOverride>(R"({"target":"local","model_name":"m","task":"embeddings","x":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->model_name, "m");
}

TEST(AiRouting, CommandArgumentsAcceptTheOneKeyObjectForm) {
  auto v = Value::parse(R"({"custom": null})");
  EXPECT_EQ(*read_value<AiRoutingMode>(v, Source::Parsed), AiRoutingMode::Custom);
  EXPECT_FALSE(read_value<AiRoutingMode>(v, Source::Text));
  EXPECT_FALSE(read_value<AiRoutingMode>(Value::parse(R"({"custom": 1})"), Source::Parsed));
  EXPECT_FALSE(read_value<AiRoutingMode>(Value::parse(R"({"custom": null, "balanced": null})"), Source::Parsed));
  EXPECT_FALSE(from_text<AiRoutingMode>(R"({"custom": null})"));
}

}  // namespace
}  // namespace parvix::core
