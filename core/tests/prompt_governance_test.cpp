#include "parvix/core/prompt_governance.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using json::from_text;

TEST(PromptGovernance, EmptyObjectsReadAsDefaultsAndWriteEveryKey) {
  auto gov = from_text<PromptHierarchyGovernance>("{}");
  ASSERT_TRUE(gov);
  EXPECT_FALSE(gov->active_version_id);
  EXPECT_TRUE(gov->versions.empty());
  EXPECT_EQ(json::to_compact(*gov), R"({"active_version_id":null,"versions":[]})");

  auto v = from_text<PromptHierarchyPolicyVersion>("{}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version_id, "");
  EXPECT_EQ(v->created_at, 0);
  EXPECT_EQ(v->precedence, domain::default_prompt_hierarchy_precedence());
  EXPECT_EQ(json::to_compact(*v),
            R"({"version_id":"","created_at":0,"note":null,"tenant_admin_framework":null,)"
            R"("team_playbook_override":null,"precedence":["platform_safety","tenant_admin_framework",)"
            R"("team_playbook","deal_user_instructions"],"scope_key":null})");
}

TEST(PromptGovernance, ReadingFailures) {
  EXPECT_EQ(from_text<PromptHierarchyPolicyVersion>(R"({"created_at":15})")->created_at, 15);
  for (const char* bad : {R"({"created_at":15.0})", R"({"created_at":1e9})", R"({"version_id":null})",
                          R"({"precedence":["a",1]})", R"({"note":5})"})
    EXPECT_FALSE(from_text<PromptHierarchyPolicyVersion>(bad)) << bad;
  auto dup = from_text<PromptHierarchyGovernance>(R"({"versions":[],"versions":[]})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `versions`");
  // A failing version fails the whole governance.
  EXPECT_FALSE(from_text<PromptHierarchyGovernance>(R"({"versions":[{"created_at":"x"}]})"));
}

TEST(PromptGovernance, PrecedenceIsStoredAsGivenAndNormalisedOnUse) {
  const char* text = R"({"precedence":[" team_playbook ","platform_safety","team_playbook","custom"]})";
  auto v = from_text<PromptHierarchyPolicyVersion>(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(json::to_json(*v)["precedence"].dump(),
            R"([" team_playbook ","platform_safety","team_playbook","custom"])");
  EXPECT_EQ(domain::normalize_prompt_hierarchy_precedence(v->precedence),
            (std::vector<std::string>{"team_playbook", "platform_safety", "tenant_admin_framework",
                                      "deal_user_instructions"}));
  EXPECT_EQ(domain::normalize_prompt_hierarchy_precedence({}), domain::default_prompt_hierarchy_precedence());
  // Layer words are case-sensitive.
  EXPECT_EQ(domain::normalize_prompt_hierarchy_precedence({"Team_Playbook"}),
            domain::default_prompt_hierarchy_precedence());
}

PromptHierarchyPolicyVersion version(std::string id, std::optional<std::string> scope) {
  PromptHierarchyPolicyVersion v;
  v.version_id = std::move(id);
  v.scope_key = std::move(scope);
  return v;
}

TEST(PromptGovernance, ScopedVersionsWinOverTheActiveOne) {
  PromptHierarchyGovernance gov;
  gov.active_version_id = "A";
  gov.versions = {version("A", std::nullopt), version("B", "sales"), version("B2", "sales"),
                  version("R", "sales:renewal")};
  auto pick = [&](std::optional<std::string_view> industry, std::optional<std::string_view> subtype) {
    auto* v = domain::choose_prompt_hierarchy_version(gov, industry, subtype);
    return v ? v->version_id : std::string("none");
  };
  EXPECT_EQ(pick("sales", std::nullopt), "B");  // first of two with the same scope
  EXPECT_EQ(pick("legal", std::nullopt), "A");
  EXPECT_EQ(pick(std::nullopt, "renewal"), "A");
  EXPECT_EQ(pick("sales", " renewal "), "R");
  EXPECT_EQ(pick("sales", "Renewal"), "B");
  EXPECT_EQ(pick("sales", "  "), "B");

  gov.active_version_id = "missing";
  EXPECT_EQ(pick("legal", std::nullopt), "none");
  gov.active_version_id.reset();
  EXPECT_EQ(pick(std::nullopt, std::nullopt), "none");
}

TEST(PromptGovernance, PrefixFollowsTheNormalisedPrecedence) {
  EXPECT_EQ(domain::assemble_prompt_hierarchy_prefix(nullptr, "SAFE"), "## platform_safety\nSAFE");

  PromptHierarchyPolicyVersion v;
  v.tenant_admin_framework = "  Org rules \n";
  v.team_playbook_override = "Team notes";
  EXPECT_EQ(domain::assemble_prompt_hierarchy_prefix(&v, "SAFE"),
            "## platform_safety\nSAFE\n\n## tenant_admin_framework\nOrg rules\n\n## team_playbook\nTeam notes");

  v.precedence = {"team_playbook", "deal_user_instructions", "platform_safety"};
  v.tenant_admin_framework = " \t\n";
  EXPECT_EQ(domain::assemble_prompt_hierarchy_prefix(&v, "SAFE"),
            "## team_playbook\nTeam notes\n\n## platform_safety\nSAFE");
}

}  // namespace
}  // namespace parvix::core
