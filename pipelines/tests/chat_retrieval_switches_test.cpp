#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using testing::ScopedEnv;

class ChatSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name :
         {"PARVIX_CHAT_DEEP_CONTEXT", "PARVIX_CHAT_AGENTIC_SEARCH", "PARVIX_CHAT_FULL_CORPUS_TOKENS",
          "PARVIX_CHAT_CONTEXT_TOKENS", "PARVIX_CHAT_STRICT_ENTITY_SCOPE", "PARVIX_CHAT_ALL_PROJECTS_DOC_VECTORS",
          "PARVIX_CHAT_ALL_PROJECTS_EMAIL_QUOTA", "PARVIX_CHAT_RECENCY_DOC_FALLBACK"})
      env_.unset(name);
    apply_chat_retrieval_settings(std::nullopt);
    set_deep_context_derived_default(false);
  }
  void TearDown() override {
    apply_chat_retrieval_settings(std::nullopt);
    set_deep_context_derived_default(false);
  }
  static core::ChatRetrievalConfig settings(std::optional<bool> deep, std::optional<bool> agentic) {
    core::ChatRetrievalConfig c;
    c.deep_context = deep;
    c.agentic_search = agentic;
    return c;
  }
  ScopedEnv env_;
};

TEST_F(ChatSwitches, DeepContextTakesEnvironmentThenSettingsThenDerivedDefault) {
  EXPECT_FALSE(deep_context_enabled());
  set_deep_context_derived_default(true);
  EXPECT_TRUE(deep_context_enabled());
  apply_chat_retrieval_settings(settings(false, std::nullopt));
  EXPECT_FALSE(deep_context_enabled());

  env_.set("PARVIX_CHAT_DEEP_CONTEXT", " 1 ");
  EXPECT_TRUE(deep_context_enabled());
  apply_chat_retrieval_settings(settings(true, std::nullopt));
  env_.set("PARVIX_CHAT_DEEP_CONTEXT", "true");
  EXPECT_FALSE(deep_context_enabled());
  env_.set("PARVIX_CHAT_DEEP_CONTEXT", "   ");
  EXPECT_TRUE(deep_context_enabled());  // blank: the settings decide
}

TEST_F(ChatSwitches, AgenticSearchNeedsDeepContext) {
  env_.set("PARVIX_CHAT_AGENTIC_SEARCH", "1");
  EXPECT_FALSE(agentic_search_enabled());

  env_.set("PARVIX_CHAT_DEEP_CONTEXT", "1").unset("PARVIX_CHAT_AGENTIC_SEARCH");
  EXPECT_TRUE(agentic_search_enabled());  // no settings ever applied
  apply_chat_retrieval_settings(settings(std::nullopt, false));
  EXPECT_FALSE(agentic_search_enabled());
  env_.set("PARVIX_CHAT_AGENTIC_SEARCH", "no");
  EXPECT_TRUE(agentic_search_enabled());  // only "0" turns it off
  env_.set("PARVIX_CHAT_AGENTIC_SEARCH", " 0");
  apply_chat_retrieval_settings(settings(std::nullopt, true));
  EXPECT_FALSE(agentic_search_enabled());
}

TEST_F(ChatSwitches, OnByDefaultSwitchesAndStrictScope) {
  struct Case {
    std::optional<const char*> value;
    bool on;
  };
  const std::vector<Case> cases = {{std::nullopt, true}, {"", true},   {" 0 ", false}, {"0", false},
                                   {"00", true},         {"no", true}, {"false", true}};
  for (const auto& c : cases) {
    for (auto name : {"PARVIX_CHAT_STRICT_ENTITY_SCOPE", "PARVIX_CHAT_ALL_PROJECTS_DOC_VECTORS",
                      "PARVIX_CHAT_ALL_PROJECTS_EMAIL_QUOTA", "PARVIX_CHAT_RECENCY_DOC_FALLBACK"}) {
      if (c.value)
        env_.set(name, *c.value);
      else
        env_.unset(name);
    }
    const std::string label = c.value ? *c.value : "(unset)";
    EXPECT_EQ(strict_entity_scope_enabled(), c.on) << label;
    EXPECT_EQ(all_projects_doc_vectors_enabled(), c.on) << label;
    EXPECT_EQ(all_projects_email_quota_enabled(), c.on) << label;
    EXPECT_EQ(recency_doc_fallback_enabled(), c.on) << label;
  }
}

TEST_F(ChatSwitches, TokenBudgetsFallBackBelowTheirMinimum) {
  struct Case {
    const char* value;
    std::uint64_t budget;
  };
  const std::vector<Case> cases = {{"9999", 120000},   {"+20000", 20000},   {"10000", 10000}, {" 50000 ", 50000},
                                   {"-20000", 120000}, {"++20000", 120000}, {"2e4", 120000},  {"", 120000}};
  for (const auto& c : cases) {
    env_.set("PARVIX_CHAT_FULL_CORPUS_TOKENS", c.value);
    EXPECT_EQ(full_corpus_token_budget(), c.budget) << c.value;
  }
}

TEST_F(ChatSwitches, DeepContextSelectionKeepsTheLimitThenFillsTheBudget) {
  std::vector<types::ChatChunk> chunks(30);
  for (auto& c : chunks) c.text = std::string(400, 'x');  // 164 tokens each
  EXPECT_EQ(estimate_chunk_tokens(chunks[0]), 164u);

  env_.set("PARVIX_CHAT_CONTEXT_TOKENS", "2000");
  EXPECT_EQ(deep_context_select_count(chunks, 12), 12u);  // a 13th would make 2132
  env_.set("PARVIX_CHAT_CONTEXT_TOKENS", "2132");
  EXPECT_EQ(deep_context_select_count(chunks, 12), 13u);
  env_.set("PARVIX_CHAT_CONTEXT_TOKENS", "999");  // below the minimum: 60000
  EXPECT_EQ(deep_context_select_count(chunks, 12), 30u);
  env_.set("PARVIX_CHAT_CONTEXT_TOKENS", "1000");
  EXPECT_EQ(deep_context_select_count(chunks, 12), 12u);
  EXPECT_EQ(deep_context_select_count({chunks.begin(), chunks.begin() + 5}, 12), 5u);
  EXPECT_EQ(deep_context_select_count({}, 12), 0u);
  env_.unset("PARVIX_CHAT_CONTEXT_TOKENS");
  EXPECT_EQ(deep_context_select_count(chunks, 12), 30u);
}

TEST(ChatHelpers, PlaceholdersTokenMatchesAndIdDedupe) {
  EXPECT_EQ(repeat_placeholders(0), "");
  EXPECT_EQ(repeat_placeholders(1), "?");
  EXPECT_EQ(repeat_placeholders(3), "?,?,?");

  EXPECT_EQ(count_token_matches("The DEALER and the Zürich deal", {"deal", "zürich", "dealer", "acme"}), 3u);
  EXPECT_EQ(count_token_matches("ÜBER", {"über"}), 1u);
  EXPECT_EQ(count_token_matches("anything", {}), 0u);

  EXPECT_EQ(dedupe_ids({"4", "4 ", "4"}), (std::vector<std::string>{"4", "4 "}));
  EXPECT_EQ(dedupe_ids({"", "a", "", "A"}), (std::vector<std::string>{"", "a", "A"}));
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
