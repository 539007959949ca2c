// Ranking intents of chat questions and the workspace rollup they read.
#include <gtest/gtest.h>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_ranking_intent.hpp"
#include "parvix/pipelines/chat_retrieval_workspace.hpp"

namespace parvix::pipelines::test {
namespace {

using chat::retrieval::ranking_intent::RankingIntent;
namespace ri = chat::retrieval::ranking_intent;
namespace types = chat::retrieval::types;
using R = RankingIntent;

TEST(ChatRankingIntent, AllSevenFixedPatternsCompile) {
  for (auto intent : ri::kAllRankingIntents) EXPECT_NE(ri::ranking_intent_pattern(intent), nullptr) << ri::ranking_intent_name(intent);
  ASSERT_NE(ri::RE_WORKSPACE_SUMMARY(), nullptr);
  EXPECT_TRUE(ri::RE_WORKSPACE_SUMMARY()->is_match("Give me a rundown of the pipeline"));
  EXPECT_TRUE(ri::RE_WORKSPACE_SUMMARY()->is_match("How are things going?"));
  EXPECT_FALSE(ri::RE_WORKSPACE_SUMMARY()->is_match("what did Ann say about pricing"));
}

TEST(ChatRankingIntent, DetectsIntentsInVariantOrder) {
  struct Case {
    std::string question;
    std::vector<R> expected;
  };
  const std::vector<Case> cases = {
      {"Show me the top 5 deals", {R::TopByScore}},
      {"what is closing this month and which deals are blocked", {R::MostOpenIssues, R::SoonestClosing}},
      {"top", {}},
      {"a stalemate in talks", {}},
      {"", {}},
      {"   \t\n ", {}},
      {"Which deals are STALE?", {R::StalestActivity}},
      {"biggest opportunities and the weakest deals", {R::BottomByScore, R::TopByAmount}},
      {"what's closing next quarter", {R::SoonestClosing}},
      {"haven't heard from Acme", {R::StalestActivity}},
      {"Vilken är störst — top deals", {R::TopByScore}},
  };
  for (const auto& c : cases) EXPECT_EQ(ri::detect_ranking_intents(c.question), c.expected) << c.question;
}

TEST(ChatRankingIntent, ReadsPlanWords) {
  EXPECT_EQ(ri::ranking_intent_from_str(" Stale "), R::StalestActivity);
  EXPECT_EQ(ri::ranking_intent_from_str("TOP_BY_SCORE"), R::TopByScore);
  EXPECT_EQ(ri::ranking_intent_from_str("largest"), R::TopByAmount);
  EXPECT_EQ(ri::ranking_intent_from_str("weakest"), R::BottomByScore);
  EXPECT_EQ(ri::ranking_intent_from_str("most_blockers"), R::MostOpenIssues);
  EXPECT_EQ(ri::ranking_intent_from_str("closing_soon"), R::SoonestClosing);
  EXPECT_EQ(ri::ranking_intent_from_str("top by score"), std::nullopt);
  EXPECT_EQ(ri::ranking_intent_from_str(""), std::nullopt);
  EXPECT_EQ(ri::ranking_intent_from_str("stalest activity"), std::nullopt);
}

TEST(ChatRankingSection, WritesTitleAndIndentedLines) {
  std::string out = "x";
  types::render_ranking_section(out, "Top by deal-confidence score", {});
  EXPECT_EQ(out, "x");
  types::render_ranking_section(out, "Top by deal-confidence score",
                                {{"Name", "score 72.5 (3/5)", "status: active", 1},
                                 {"Other", "3 open", std::nullopt, 2},
                                 {"Third", "m", "", 3}});
  EXPECT_EQ(out,
            "x• Top by deal-confidence score:\n"
            "    - Name — score 72.5 (3/5) (status: active)\n"
            "    - Other — 3 open\n"
            "    - Third — m\n");
}

TEST(ChatRankingSection, PlaceholdersFor) {
  EXPECT_EQ(types::placeholders_for(0), "");
  EXPECT_EQ(types::placeholders_for(1), "?");
  EXPECT_EQ(types::placeholders_for(3), "?, ?, ?");
}

class ChatRollupTest : public ChatRetrievalStoreTest {
 protected:
  void score(std::int64_t project, double value, std::int64_t covered, std::int64_t total, std::int64_t at) {
    exec("INSERT INTO deal_confidence_scores (project_id, score, checklist_total, checklist_covered, generated_at) "
         "VALUES (?, ?, ?, ?, ?)",
         project, value, total, covered, at);
  }
  void issue(std::int64_t email, std::optional<std::string> severity, std::optional<std::string> status = std::nullopt) {
    exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at) VALUES (?, 'x', ?, ?, 0)", email,
         severity, status);
  }
  void crm(std::int64_t project, std::string source_id, std::optional<double> amount,
           std::optional<std::int64_t> close_date) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, amount, close_date, mapped_project_id, "
         "last_seen_at, created_at, updated_at) VALUES ('hubspot', 'deal', ?, ?, ?, ?, 0, 0, 0)",
         source_id, amount, close_date, project);
  }
};

TEST_F(ChatRollupTest, RanksByNewestScoreAndLeavesOutArchived) {
  add_project(1, "Alpha", std::nullopt, "active");
  add_project(2, "Beta", std::nullopt, "");
  add_project(3, "Gone", std::nullopt, "Archived");
  score(1, 90, 5, 5, 100);
  score(1, 72.46, 3, 5, 200);  // newest row counts
  score(2, 80, 4, 6, 100);
  score(3, 99, 5, 5, 100);

  auto rollup = ri::fetch_workspace_rollup(store(), {R::TopByScore, R::BottomByScore, R::TopByScore}, 10);
  ASSERT_EQ(rollup.top_by_score.size(), 2u);
  EXPECT_EQ(rollup.top_by_score[0], (types::RankedProject{"Beta", "score 80.0 (4/6)", std::nullopt, 2}));
  EXPECT_EQ(rollup.top_by_score[1], (types::RankedProject{"Alpha", "score 72.5 (3/5)", "status: active", 1}));
  ASSERT_EQ(rollup.bottom_by_score.size(), 2u);
  EXPECT_EQ(rollup.bottom_by_score[0].name, "Alpha");
  EXPECT_TRUE(rollup.top_by_amount.empty());
  EXPECT_TRUE(rollup.most_open_issues.empty());

  auto limited = ri::fetch_workspace_rollup(store(), {R::TopByScore}, 1);
  EXPECT_EQ(limited.top_by_score.size(), 1u);
}

TEST_F(ChatRollupTest, OpenIssueMetricsAndAFailingQueryEmptyOnlyItsList) {
  add_project(1, "Three open", std::nullopt, "active");
  add_project(2, "One high", std::nullopt, "active");
  add_project(3, "Archived deal", std::nullopt, "archived");
  for (int m = 1; m <= 9; ++m) add_mail(m, 1000 + m);
  tag(1, 1), tag(2, 1), tag(3, 1), tag(4, 1);
  issue(1, std::nullopt), issue(2, "low"), issue(3, std::nullopt, "open"), issue(4, "high", "resolved");
  tag(5, 2), tag(6, 2), tag(7, 2);
  issue(5, "HIGH"), issue(6, "medium"), issue(7, std::nullopt);
  tag(8, 3);
  issue(8, "high");
  crm(1, "a", 250000, std::nullopt);

  auto rollup = ri::fetch_workspace_rollup(store(), {R::MostOpenIssues, R::TopByAmount}, 10);
  ASSERT_EQ(rollup.most_open_issues.size(), 2u);
  EXPECT_EQ(rollup.most_open_issues[0], (types::RankedProject{"One high", "3 open (1 high severity)", std::nullopt, 2}));
  EXPECT_EQ(rollup.most_open_issues[1], (types::RankedProject{"Three open", "3 open", std::nullopt, 1}));
  ASSERT_EQ(rollup.top_by_amount.size(), 1u);
  EXPECT_EQ(rollup.top_by_amount[0].metric, "$250k");

  exec("DROP TABLE graph_b_issues");
  auto after = ri::fetch_workspace_rollup(store(), {R::MostOpenIssues, R::TopByAmount}, 10);
  EXPECT_TRUE(after.most_open_issues.empty());
  EXPECT_EQ(after.top_by_amount.size(), 1u);
}

TEST_F(ChatRollupTest, StalestAndSoonestClosingUseTheStoreClock) {
  const std::int64_t now = clock_.unix_seconds();
  add_project(1, "Quiet", std::nullopt, "active");
  add_project(2, "Busy", std::nullopt, "active");
  add_mail(1, now - 10 * 86400);
  add_mail(2, now - 3600);
  tag(1, 1), tag(2, 2);
  crm(1, "past", 1, now - 86400);
  crm(1, "soon", 1, now + 2 * 86400);
  crm(2, "later", 1, now + 5 * 86400);

  auto rollup = ri::fetch_workspace_rollup(store(), {R::StalestActivity, R::SoonestClosing}, 10);
  ASSERT_EQ(rollup.stalest_activity.size(), 2u);
  EXPECT_EQ(rollup.stalest_activity[0].name, "Quiet");
  EXPECT_EQ(rollup.stalest_activity[0].metric, "last email 10d ago");
  EXPECT_EQ(rollup.stalest_activity[1].metric, "last email 1h ago");
  ASSERT_EQ(rollup.soonest_closing.size(), 2u);
  EXPECT_EQ(rollup.soonest_closing[0].name, "Quiet");
  EXPECT_EQ(rollup.soonest_closing[1].name, "Busy");
}

}  // namespace
}  // namespace parvix::pipelines::test
