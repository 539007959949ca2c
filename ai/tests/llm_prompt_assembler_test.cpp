// Prompt hierarchy assembly: the stored governance chooses the version and its
// layer order; deal instructions and agent roles are appended by callers.
#include <gtest/gtest.h>

#include <optional>

#include "parvix/ai/llm_prompt_assembler.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::ai::llm {
namespace {

const std::string kPlatformBlock =
    "## platform_safety\nYou are Jorv Parvix's work assistant.\n"
    "- Never fabricate facts, commitments, or third-party statements.\n"
    "- Ground recommendations in provided evidence and explicitly call out uncertainty.\n"
    "- Preserve trust: no deceptive language, no legal/financial guarantees.";

core::PromptHierarchyPolicyVersion version(std::string id, std::optional<std::string> scope, std::string tenant,
                                           std::string team, std::vector<std::string> precedence = {}) {
  core::PromptHierarchyPolicyVersion v;
  v.version_id = std::move(id);
  v.scope_key = std::move(scope);
  v.tenant_admin_framework = std::move(tenant);
  v.team_playbook_override = std::move(team);
  if (!precedence.empty()) v.precedence = std::move(precedence);
  return v;
}

class LlmPromptAssembler : public ::testing::Test {
 protected:
  void open(bool migrated) {
    auto opened = store::ValidatedStore::connect(dir_.path() / "parvix.db");
    ASSERT_TRUE(opened) << opened.error().text();
    if (migrated) {
      ASSERT_TRUE(opened->migrate());
    }
    store_.emplace(std::move(*opened));
  }
  void TearDown() override {
    if (store_) store_->pool()->close();
  }
  void save(core::PromptHierarchyGovernance governance) {
    core::OnboardingSettings settings;
    settings.prompt_hierarchy_governance = std::move(governance);
    ASSERT_TRUE(store::save_settings(*store_, settings));
  }

  testing::TempDir dir_;
  std::optional<store::ValidatedStore> store_;
};

TEST_F(LlmPromptAssembler, DefaultSettingsGiveExactlyThePlatformBlock) {
  open(true);
  EXPECT_EQ(assembled_hierarchy_prefix(*store_), kPlatformBlock);
}

TEST_F(LlmPromptAssembler, ActiveVersionOrdersItsLayers) {
  open(true);
  core::PromptHierarchyGovernance g;
  g.active_version_id = "v2";
  g.versions = {version("v1", std::nullopt, "old", "old"),
                version("v2", std::nullopt, " Org rules ", "Team notes", {"team_playbook", "platform_safety"})};
  save(g);
  EXPECT_EQ(assembled_hierarchy_prefix(*store_),
            "## team_playbook\nTeam notes\n\n" + kPlatformBlock + "\n\n## tenant_admin_framework\nOrg rules");
}

TEST_F(LlmPromptAssembler, IndustryAndScopeChooseTheScopedVersion) {
  open(true);
  core::PromptHierarchyGovernance g;
  g.active_version_id = "active";
  g.versions = {version("active", std::nullopt, "Active framework", ""),
                version("legal", std::string("legal"), "Legal framework", " "),
                version("legal-ma", std::string("legal:m&a"), "M&A framework", "")};
  save(g);
  using core::IndustryProfile;
  const std::string active = kPlatformBlock + "\n\n## tenant_admin_framework\nActive framework";
  EXPECT_EQ(assembled_hierarchy_prefix_for(*store_, IndustryProfile::Legal, " m&a "),
            kPlatformBlock + "\n\n## tenant_admin_framework\nM&A framework");
  EXPECT_EQ(assembled_hierarchy_prefix_for(*store_, IndustryProfile::Legal, "  "),
            kPlatformBlock + "\n\n## tenant_admin_framework\nLegal framework");
  EXPECT_EQ(assembled_hierarchy_prefix_for(*store_, IndustryProfile::Sales, "m&a"), active);
  EXPECT_EQ(assembled_hierarchy_prefix_for(*store_, std::nullopt, "m&a"), active);  // no industry: scope ignored
}

TEST_F(LlmPromptAssembler, SettingsReadErrorFallsBackToThePlatformBlock) {
  open(false);  // no settings table
  testing::LogCapture logs;
  EXPECT_EQ(assembled_hierarchy_prefix(*store_), kPlatformBlock);
  EXPECT_TRUE(
      logs.contains(spdlog::level::warn, "prompt_assembler: failed to load settings, using platform_safety only: "));
}

TEST(LlmPromptLayers, NormalisedPrecedence) {
  EXPECT_EQ(normalize_precedence({" team_playbook ", "Team_Playbook", "deal_user_instructions",
                                  "deal_user_instructions", "other"}),
            (std::vector<std::string>{"team_playbook", "deal_user_instructions", "platform_safety",
                                      "tenant_admin_framework"}));
}

TEST(LlmPromptLayers, DealInstructionsAndAgentRole) {
  EXPECT_EQ(append_deal_user_instructions("  prompt  ", std::nullopt), "  prompt  ");
  EXPECT_EQ(append_deal_user_instructions("  prompt  ", "  "), "  prompt  ");
  EXPECT_EQ(append_deal_user_instructions(" prompt ", " Use formal tone. "),
            "prompt\n\n## deal_user_instructions\nUse formal tone.");
  EXPECT_EQ(append_deal_user_instructions("  ", "x"), "## deal_user_instructions\nx");

  EXPECT_EQ(layer_system_prompt(" prefix ", " Closer "), "prefix\n\n## agent_role\nCloser");
  EXPECT_EQ(layer_system_prompt("", " Closer "), "Closer");
  EXPECT_EQ(layer_system_prompt(" prefix ", ""), "prefix");
  EXPECT_EQ(layer_system_prompt(" ", " "), "");
}

}  // namespace
}  // namespace parvix::ai::llm
