// Identification of one mail: the confidence ladder, pending candidates, the
// early confirmation and the tray prompt.
#include <gtest/gtest.h>

#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/testing/log_capture.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_identify {
namespace {

using test::must;

// Scores are set through two signals: the thread signal for project A (the
// thread's project) and the team signal for project B (whose team holds the
// sender). Every other signal is off.
core::ProjectIdentifySettings weights(double thread, double team) {
  core::ProjectIdentifySettings s;
  s.signals.subject_match.enabled = false;
  s.signals.body_match.enabled = false;
  s.signals.external_company_match.enabled = false;
  s.signals.keyword_overlap.enabled = false;
  s.signals.semantic_alignment.enabled = false;
  s.signals.thread_inheritance = {true, thread};
  s.signals.participant_member = {team > 0, team};
  return s;
}

class Process : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = add_project("Alpha");
    b_ = add_project("Bravo");
    set_project(a_, std::nullopt, std::nullopt);
    set_project(b_, std::nullopt, std::nullopt);
    add_member(b_, "bo@bravo.io");
    mail_ = add_mail({.from = "bo@bravo.io"});
  }

  ProjectIdentifyContext context(std::string body = "Hello there") {
    ProjectIdentifyContext ctx;
    ctx.email_id = mail_;
    ctx.message_id = "msg-" + std::to_string(mail_);
    ctx.subject = "Next steps";
    ctx.body = std::move(body);
    ctx.participant_emails = {"bo@bravo.io"};
    ctx.participant_domains = {"bravo.io"};
    ctx.thread_project_id = a_;
    return ctx;
  }

  ProjectIdentifyResult process(const core::ProjectIdentifySettings& s, bool daemon = true) {
    ProjectIdentifyProcessor p(store(), [] { return core::FeatureProfileState{}; });
    return must(p.process(context(), s, daemon));
  }

  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> candidates() {
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare("SELECT project_id, rank, status FROM project_identify_candidates ORDER BY rank"));
    must(st.for_each([&](const store::Row& r) {
      out.emplace_back(must(r.get<std::int64_t>(0)), must(r.get<std::int64_t>(1)), must(r.get<std::string>(2)));
    }));
    return out;
  }

  std::int64_t a_ = 0, b_ = 0, mail_ = 0;
};

TEST_F(Process, ClearLeaderIsAppliedWithItsBoostedConfidence) {
  auto r = process(weights(0.8, 0.5));
  EXPECT_TRUE(r.auto_applied);
  EXPECT_EQ(r.assigned_project_id, a_);
  EXPECT_EQ(r.tier, ConfidenceTier::A);
  ASSERT_EQ(r.candidates.size(), 2u);
  EXPECT_NEAR(r.candidates[0].confidence, 0.95, 1e-9);
  EXPECT_NEAR(r.candidates[0].margin.value_or(-1), 0.3, 1e-9);
  EXPECT_NEAR(scalar<double>("SELECT confidence FROM email_project_tags WHERE project_id = ?", a_).value(), 0.95, 1e-9);
  EXPECT_EQ(scalar<std::string>("SELECT reason_code FROM email_project_tags").value(), "scan_identify_auto");
  EXPECT_TRUE(candidates().empty());
}

TEST_F(Process, ThinMarginIsDemotedAndStoredAsPending) {
  parvix::testing::LogCapture logs;
  auto r = process(weights(0.9, 0.85));
  EXPECT_FALSE(r.auto_applied);
  EXPECT_EQ(r.tier, ConfidenceTier::B);
  EXPECT_EQ(r.demotion_reason, DemotionReason::ThinMargin);
  EXPECT_NEAR(r.candidates[0].confidence, 0.925, 1e-9);
  EXPECT_EQ(candidates(), (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{
                              {a_, 1, "pending"}, {b_, 2, "pending"}}));
  EXPECT_TRUE(logs.contains("Top candidate demoted from auto-apply"));
  EXPECT_TRUE(logs.contains("reason=ThinMargin"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 0);

  // Processed again: the rows are refreshed, a status the user set stays.
  exec("UPDATE project_identify_candidates SET status = 'rejected' WHERE project_id = ?", b_);
  process(weights(0.9, 0.84), /*daemon=*/false);
  EXPECT_EQ(candidates(), (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{
                              {a_, 1, "pending"}, {b_, 2, "rejected"}}));
  EXPECT_NEAR(scalar<double>("SELECT score FROM project_identify_candidates WHERE project_id = ?", b_).value(), 0.84,
              1e-9);
}

TEST_F(Process, YoungProjectsWaitUnlessLinkedToTheCrm) {
  set_project(a_, std::nullopt, std::nullopt, kNow - 3 * 86400);
  auto r = process(weights(0.95, 0.0));
  EXPECT_EQ(r.demotion_reason, DemotionReason::ColdStart);
  EXPECT_EQ(r.tier, ConfidenceTier::B);
  EXPECT_FALSE(r.auto_applied);

  set_project(a_, std::nullopt, std::string("salesforce:deal:006A"), kNow - 3 * 86400);
  r = process(weights(0.95, 0.0));
  EXPECT_TRUE(r.auto_applied);
  EXPECT_EQ(candidates(), (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{{a_, 1, "confirmed"}}));
}

TEST_F(Process, NothingIsFiledOutsideDaemonModeOrWhenDisabled) {
  auto s = weights(1.0, 0.0);
  for (bool daemon : {false, true}) {
    s.enable_in_daemon = !daemon;  // either switch alone is not enough
    auto r = process(s, daemon);
    EXPECT_FALSE(r.auto_applied);
    EXPECT_EQ(r.tier, ConfidenceTier::A);
    EXPECT_EQ(r.demotion_reason, DemotionReason::None);
    EXPECT_FALSE(r.prompt_queued);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 0);
  EXPECT_EQ(candidates(), (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{{a_, 1, "pending"}}));
}

TEST_F(Process, TiersBelowTheThreshold) {
  struct Case {
    double score;
    ConfidenceTier tier;
  };
  for (auto [score, tier] : {Case{0.7, ConfidenceTier::B}, Case{0.3, ConfidenceTier::C},
                             Case{0.2999, ConfidenceTier::D}, Case{0.1, ConfidenceTier::D}}) {
    auto r = process(weights(score, 0.0));
    EXPECT_EQ(r.tier, tier) << score;
    EXPECT_EQ(r.candidates.empty(), score <= 0.1) << score;
  }
}

TEST_F(Process, PendingSuggestionIsConfirmedBeforeScoring) {
  exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
       "breakdown_json, status, created_at, updated_at) VALUES (?, ?, ?, 1, 0.95, 0.95, '[]', 'pending', 1, 1), "
       "(?, ?, ?, 2, 0.7, 0.7, '[]', 'pending', 1, 1)",
       "msg-" + std::to_string(mail_), mail_, b_, "msg-" + std::to_string(mail_), mail_, a_);
  auto r = process(weights(0.0, 0.0));
  EXPECT_TRUE(r.auto_applied);
  EXPECT_EQ(r.assigned_project_id, b_);
  EXPECT_TRUE(r.candidates.empty());
  EXPECT_EQ(candidates(), (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{
                              {b_, 1, "confirmed"}, {a_, 2, "rejected"}}));
}

TEST_F(Process, ManualTagIsNeverMovedByTheLadder) {
  auto c = add_project("Charlie");
  add_tag(mail_, c, /*automatic=*/false);
  auto r = process(weights(0.8, 0.5));
  EXPECT_TRUE(r.auto_applied);
  EXPECT_EQ(scalar<std::int64_t>("SELECT auto_tagged FROM email_project_tags WHERE project_id = ?", c), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 2);
}

TEST_F(Process, LowConfidenceQueuesATrayPrompt) {
  auto s = weights(0.5, 0.0);
  s.enable_tray_prompts = true;
  std::string body;
  for (int i = 0; i < 60; ++i) body += "é";
  body += std::string(100, 'x');
  ProjectIdentifyProcessor p(store(), [] { return core::FeatureProfileState{}; });
  auto r = must(p.process(context(body), s, true));
  ASSERT_TRUE(r.prompt_queued);
  ASSERT_TRUE(r.tag_prompt);
  EXPECT_EQ(r.tag_prompt->snippet, body.substr(0, 60 * 2 + 40));
  EXPECT_EQ(r.tag_prompt->reason, "Low confidence, likely project email");
  auto text = core::json::to_compact(*r.tag_prompt);
  auto pos = [&](std::string_view key) { return text.find("\"" + std::string(key) + "\""); };
  EXPECT_LT(pos("email_id"), pos("thread_id"));
  EXPECT_LT(pos("thread_id"), pos("sender"));
  EXPECT_LT(pos("sender"), pos("subject"));
  EXPECT_LT(pos("subject"), pos("snippet"));
  EXPECT_LT(pos("snippet"), pos("choices"));
  EXPECT_LT(pos("choices"), pos("reason"));
  EXPECT_LT(pos("reason"), pos("created_at"));
  EXPECT_EQ(r.tag_prompt->choices.front().project_id, a_);
  EXPECT_EQ(r.tag_prompt->choices.front().source, "ai_model_top");

  s.enable_tray_prompts = false;
  EXPECT_FALSE(must(p.process(context(body), s, true)).prompt_queued);
}

TEST_F(Process, NoProjectsTouchesNothing) {
  exec("DELETE FROM projects");
  parvix::testing::LogCapture logs;
  auto r = process(weights(1.0, 1.0));
  EXPECT_EQ(r.projects_evaluated, 0u);
  EXPECT_EQ(r.tier, ConfidenceTier::D);
  EXPECT_TRUE(r.candidates.empty());
  EXPECT_TRUE(logs.contains("No projects configured, skipping"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_identify_candidates"), 0);
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
