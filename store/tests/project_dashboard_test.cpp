// The project dashboard and the activity stream.
#include <gtest/gtest.h>

#include "parvix/store/project_dashboard.hpp"
#include "parvix/store/signal_ledger.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;

class Dashboard : public repo_test::RowsFixture {
 protected:
  // A recent mail tagged to the project.
  std::int64_t project_mail(std::int64_t project, std::string_view message_id, std::int64_t age_days = 1) {
    auto id = email(message_id, clock_.unix_seconds() - age_days * 86'400);
    tag(id, project);
    return id;
  }
  std::int64_t issue(std::int64_t email_id, std::string_view text, const std::optional<std::string>& topic,
                     const std::optional<std::string>& severity, std::int64_t created,
                     const std::optional<std::string>& status = "open") {
    exec("INSERT INTO graph_b_issues (email_id, issue_text, canonical_topic, severity, status, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         email_id, text, topic, severity, status, created);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM graph_b_issues");
  }
  std::int64_t action(std::int64_t email_id, std::string_view text, std::string_view category,
                      std::string_view status, std::int64_t created) {
    exec("INSERT INTO graph_b_actions (email_id, action_text, category, status, created_at) VALUES (?, ?, ?, ?, ?)",
         email_id, text, category, status, created);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM graph_b_actions");
  }
  void signal(std::int64_t email_id, const std::optional<std::string>& sentiment) {
    exec("INSERT INTO email_signals (email_id, sentiment, created_at) VALUES (?, ?, 1)", email_id, sentiment);
  }
  void ledger(std::int64_t project, std::string topic, std::string state) {
    SignalLedgerUpsert e;
    e.project_id = project;
    e.canonical_type = "issue_" + topic;
    e.profile = "sales";
    e.polarity = "risk";
    e.state = std::move(state);
    must_ok(upsert_signal_ledger_entry(store(), e, 1));
  }
};

TEST_F(Dashboard, EmptyProjectHasZeroCountsAndNoData) {
  auto p = project("Acme");
  auto d = must(get_project_dashboard(store(), p));
  EXPECT_EQ(core::json::to_compact(d),
            R"({"sentiment_summary":{"positive":0,"negative":0,"neutral":0,"mixed":0,"dominant":"No data"},)"
            R"("open_issues_count":0,"pending_actions_count":0,"total_emails":0,"key_people":[],"top_issues":[],)"
            R"("top_decisions":[],"recent_activity":[],"pulse":null})");
}

TEST_F(Dashboard, SentimentFoldsAndTiesGoToTheEarlierLabel) {
  struct Case {
    std::vector<std::optional<std::string>> rows;
    std::string dominant;
  };
  const std::vector<Case> cases{
      {{"positive", "positive", "positive", "concerned", "Hostile", "negative"}, "Positive"},
      {{"neutral", "neutral", "neutral", "neutral", "positive", "positive", "positive", "POSITIVE"}, "Positive"},
      {{"frustrated", "excited"}, "Mixed"},
      {{std::nullopt, "neutral", "negative"}, "Neutral"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto p = project("P" + std::to_string(n));
    for (const auto& s : c.rows) signal(project_mail(p, "m" + std::to_string(n++)), s);
    auto summary = must(get_project_sentiment_summary(store(), p));
    EXPECT_EQ(summary.dominant, c.dominant);
    EXPECT_EQ(summary.positive + summary.negative + summary.neutral + summary.mixed, c.rows.size());
  }
}

TEST_F(Dashboard, TopIssuesKeepTheWorstOfATopicAndSkipClosedLedgerTopics) {
  auto p = project("Acme");
  auto m = project_mail(p, "m1");
  auto old_mail = project_mail(p, "m-old", 90);
  auto auto_mail = project_mail(p, "m-auto");
  exec("INSERT INTO email_features (email_id, is_auto, thread_key, computed_at) VALUES (?, 1, 't', 1)", auto_mail);
  issue(m, "Pricing too high", "pricing", "high", 10);
  auto critical = issue(m, "Pricing blocks signature", "pricing", "Critical", 5);
  auto a = issue(m, "Loose end one", std::nullopt, std::nullopt, 3);
  auto b = issue(m, "Loose end two", "", "weird", 4);
  issue(m, "Security questionnaire", "security", "medium", 20);
  issue(m, "Resolved thing", "timeline", "critical", 30, "resolved");
  ledger(p, "security", "mitigated");
  auto old_issue = issue(old_mail, "Old legal review", "procurement", "low", 1);
  auto automated = issue(auto_mail, "Automated notice", "compliance", "low", 2);

  auto top = must(get_project_issue_summary(store(), p, 5));
  std::vector<std::int64_t> ids;
  for (const auto& i : top) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{critical, a, automated, old_issue, b}));
  EXPECT_EQ(top[1].status, "open");

  // Counted: pricing, security (mitigated yet open), "loose end one" derived from the text and the stored
  // empty topic; not the old or automated mail, not the resolved issue.
  auto d = must(get_project_dashboard(store(), p));
  EXPECT_EQ(d.open_issues_count, 4u);
  EXPECT_EQ(d.top_issues, top);
}

TEST_F(Dashboard, DecisionsActionsAndTheActivityStream) {
  auto p = project("Acme");
  auto other = project("Other");
  auto m = project_mail(p, "m1");
  auto elsewhere = project_mail(other, "m2");
  auto dismissed = action(m, "Go with vendor B", "Decision", "dismissed", 50);
  auto pending_decision = action(m, "Pick a start date", "decision", "pending", 10);
  action(m, "Send the deck", "follow_up", "pending", 20);
  auto done = action(m, "Book the room", "follow_up", "completed", 30);
  auto iss = issue(m, "Budget unclear", "approval", "high", 40, "resolved");
  action(elsewhere, "Not ours", "follow_up", "pending", 60);

  auto decisions = must(get_project_decision_summary(store(), p, 5));
  ASSERT_EQ(decisions.size(), 2u);
  EXPECT_EQ(decisions[0].id, pending_decision);
  EXPECT_EQ(decisions[1].id, dismissed);
  EXPECT_EQ(must(count_project_pending_actions(store(), p)), 2u);

  auto stream = must(list_activity_stream(store(), p));
  std::vector<std::int64_t> ids;
  for (const auto& r : stream) ids.push_back(r.id);
  // Newest first; the resolved issue is listed, the completed action is not.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], iss * 2 + 1);
  EXPECT_EQ(stream[0].category, "issue");
  EXPECT_FALSE(stream[0].owner);
  for (auto id : ids) EXPECT_NE(id, done * 2);
  EXPECT_EQ(must(list_activity_stream(store(), std::nullopt)).size(), 4u);
}

TEST_F(Dashboard, ActivityIdsDoubleAndTheDashboardKeepsTheTenNewest) {
  auto p = project("Acme");
  auto m = project_mail(p, "m1");
  exec("INSERT INTO graph_b_actions (id, email_id, action_text, status, created_at) VALUES (7, ?, 'a', 'pending', 1)",
       m);
  exec("INSERT INTO graph_b_issues (id, email_id, issue_text, created_at) VALUES (7, ?, 'i', 2)", m);
  auto stream = must(list_activity_stream(store(), p));
  ASSERT_EQ(stream.size(), 2u);
  EXPECT_EQ(stream[0].id, 15);
  EXPECT_EQ(stream[1].id, 14);
  for (int i = 0; i < 12; ++i) action(m, "act " + std::to_string(i), "follow_up", "pending", 100 + i);
  auto d = must(get_project_dashboard(store(), p));
  ASSERT_EQ(d.recent_activity.size(), 10u);
  EXPECT_EQ(d.recent_activity.front().created_at, 111);
  EXPECT_EQ(d.recent_activity.back().created_at, 102);
  EXPECT_EQ(d.total_emails, 1u);
}

TEST_F(Dashboard, PeopleJoinMembersAndTeamMembers) {
  exec("INSERT INTO companies (name, type, created_at, updated_at) VALUES ('Acme Inc', 'customer', 1, 1)");
  auto p = project("Acme");
  exec("UPDATE projects SET company_id = 1 WHERE id = ?", p);
  exec("INSERT INTO people (name, email, display_name, is_external, created_at, updated_at) "
       "VALUES ('ann', 'ann@acme.com', 'Ann A', NULL, 1, 1), ('bo', 'bo@acme.com', NULL, 0, 1, 1)");
  exec("INSERT INTO project_members (project_id, person_id, role, confidence) VALUES (?, 1, 'champion', 0.4), "
       "(?, 2, 'buyer', 0.9)",
       p, p);
  exec("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
       "VALUES (?, 'Sam', 'sam@us.com', 'Internal', 1, 1), (?, 'Pat', 'pat@partner.com', 'external', 1, 1)",
       p, p);
  auto people = must(get_project_people(store(), p, 10));
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0].name, "bo");
  EXPECT_FALSE(people[0].is_external);
  EXPECT_EQ(people[1].name, "Ann A");
  EXPECT_TRUE(people[1].is_external);  // a NULL flag reads as external
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_LT(people[i].person_id, 0);
    EXPECT_EQ(people[i].company_name, "Acme Inc");
    EXPECT_FALSE(people[i].confidence);
    EXPECT_EQ(people[i].is_external, people[i].name == "Pat");
  }
  EXPECT_EQ(must(get_project_people(store(), p, 1)).size(), 1u);
}

TEST_F(Dashboard, PulseAndAFailingPartFailsTheWhole) {
  auto p = project("Acme");
  EXPECT_FALSE(must(get_project_pulse(store(), p)));
  must_ok(upsert_project_pulse(store(), p, "steady", "m"));
  auto pulse = must(get_project_pulse(store(), p));
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->pulse_text, "steady");
  exec("DROP TABLE project_pulses");
  auto d = get_project_dashboard(store(), p);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().text().find("project_pulses"), std::string::npos) << d.error().text();
}

}  // namespace
}  // namespace parvix::store
