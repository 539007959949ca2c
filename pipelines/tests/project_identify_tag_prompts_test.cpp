// Tray prompt decisions, their bookkeeping and the project choices of a prompt.
#include <gtest/gtest.h>

#include <ctime>

#include "parvix/core/json.hpp"
#include "parvix/pipelines/project_identify_tag_prompts.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_identify {
namespace {

using test::must;

class TagPrompts : public test::StoreTest {
 protected:
  core::ProjectIdentifySettings enabled() {
    core::ProjectIdentifySettings s;
    s.enable_tray_prompts = true;
    return s;
  }
  TaggingDecision check(std::int64_t mail, double confidence, const core::ProjectIdentifySettings& s) {
    return must(TaggingDecisionService::check_needs_user_tagging(store(), mail, confidence, s));
  }
};

TEST_F(TagPrompts, DecisionOrder) {
  auto mail = add_mail();
  EXPECT_EQ(check(mail, 0.2, core::ProjectIdentifySettings{}), (TaggingDecision{false, "Tray prompts disabled", 0}));
  auto s = enabled();
  EXPECT_EQ(check(mail, 0.9, s), (TaggingDecision{false, "Confidence above threshold", 0}));
  EXPECT_EQ(check(mail, 0.5, s), (TaggingDecision{true, "Low confidence, likely project email", 5}));

  auto zero = s;
  zero.prompt_daily_cap = 0;
  EXPECT_EQ(check(mail, 0.5, zero), (TaggingDecision{false, "Daily prompt cap reached", 0}));

  // Tagged wins over a recent dismissal.
  must(TaggingDecisionService::record_prompt_dismissed(store(), mail));
  EXPECT_EQ(check(mail, 0.5, s), (TaggingDecision{false, "Email dismissed recently", 5}));
  add_tag(mail, add_project("P"), false);
  EXPECT_EQ(check(mail, 0.5, s), (TaggingDecision{false, "Email already tagged", 5}));
}

TEST_F(TagPrompts, DailyCapCountsShownPrompts) {
  auto s = enabled();
  auto mail = add_mail();
  EXPECT_EQ(must(TaggingDecisionService::get_remaining_prompts_today(store(), s)), 5);
  for (int i = 0; i < 5; ++i) must(TaggingDecisionService::record_prompt_shown(store(), add_mail()));
  EXPECT_EQ(check(mail, 0.1, s), (TaggingDecision{false, "Daily prompt cap reached", 0}));
  s.prompt_daily_cap = 3;
  EXPECT_EQ(must(TaggingDecisionService::get_remaining_prompts_today(store(), s)), -2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_prompt_state WHERE status = 'shown'"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_prompt_daily_counts"), 1);
}

TEST_F(TagPrompts, DismissalSuppressesForTheWindowOnly) {
  auto s = enabled();
  auto mail = add_mail();
  must(TaggingDecisionService::record_prompt_dismissed(store(), mail));
  clock_.set_unix_seconds(kNow + 6 * 86400 + 23 * 3600);
  EXPECT_EQ(check(mail, 0.5, s).reason, "Email dismissed recently");
  clock_.set_unix_seconds(kNow + 7 * 86400);
  EXPECT_TRUE(check(mail, 0.5, s).needs_prompt);  // a dismissal exactly at the window's start no longer counts
  clock_.set_unix_seconds(kNow + 7 * 86400 + 1);
  EXPECT_EQ(check(mail, 0.5, s), (TaggingDecision{true, "Low confidence, likely project email", 5}));
}

TEST_F(TagPrompts, SelectionKeepsOnlyAdmittedProvenances) {
  auto mail = add_mail();
  auto project = add_project("P");
  auto refused = TaggingDecisionService::record_prompt_selected(store(), mail, project, "auto_identify");
  ASSERT_FALSE(refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_prompt_state"), 0);
  must(TaggingDecisionService::record_prompt_selected(store(), mail, project, "user_confirmed_tray"));
  clock_.set_unix_seconds(kNow + 10);
  must(TaggingDecisionService::record_prompt_dismissed(store(), mail));
  EXPECT_EQ(scalar<std::string>("SELECT status || ':' || selected_project_id || ':' || provenance || ':' || "
                                "dismissed_at || ':' || created_at FROM email_prompt_state WHERE email_id = ?",
                                mail),
            "dismissed:" + std::to_string(project) + ":user_confirmed_tray:" + std::to_string(kNow + 10) + ":" +
                std::to_string(kNow));
  // A selected mail that is not tagged yet is still prompted.
  auto selected = add_mail();
  must(TaggingDecisionService::record_prompt_selected(store(), selected, project, "thread_inheritance"));
  EXPECT_TRUE(check(selected, 0.5, enabled()).needs_prompt);
}

TEST(TagPromptDateKey, LocalCalendarDate) {
  testing::ScopedEnv env;
  parvix::testing::FakeClock clock(1'767'225'600);  // 2026-01-01T00:00:00Z
  env.set("TZ", "UTC");
  tzset();
  EXPECT_EQ(TaggingDecisionService::get_today_date_key(clock), "2026-01-01");
  env.set("TZ", "America/New_York");
  tzset();
  EXPECT_EQ(TaggingDecisionService::get_today_date_key(clock), "2025-12-31");
  env.unset("TZ");
  tzset();
}

class Choices : public test::StoreTest {
 protected:
  ProjectScoreBreakdown candidate(std::int64_t project, double confidence) {
    auto b = ProjectScoreBreakdown::make(project, "Cand " + std::to_string(project), "C-" + std::to_string(project), {});
    b.confidence = confidence;
    return b;
  }
  void pattern(std::string_view domain, std::int64_t project, double confidence) {
    exec("INSERT INTO learned_tagging_patterns (pattern_type, pattern_value, project_id, confidence, created_at, "
         "updated_at) VALUES ('sender_domain', ?, ?, ?, 1, 1)",
         domain, project, confidence);
  }
  std::vector<store::ProjectChoice> choices(const std::optional<std::string>& domain,
                                            std::vector<ProjectScoreBreakdown> candidates) {
    return must(ProjectChoiceService::get_project_choices(store(), 1, domain, candidates));
  }
  static std::vector<std::pair<std::int64_t, std::string>> ids(const std::vector<store::ProjectChoice>& list) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& c : list) out.emplace_back(c.project_id, c.source);
    return out;
  }
};

TEST_F(Choices, BackfillTakesActiveProjectsAsStored) {
  auto oldest = add_project("Oldest", "Active", kNow - 400);
  auto stored_upper = add_project("Upper", "Active", kNow - 100);
  auto stored_lower = add_project("Lower", "active", kNow - 200);
  auto quoted = add_project("Quoted", "\"Active\"", kNow - 300);
  add_project("Paused", "Paused", kNow);
  add_project("Archived", "archived", kNow);
  add_project("Completed", "Completed", kNow);
  auto list = choices(std::nullopt, {});
  EXPECT_EQ(ids(list), (std::vector<std::pair<std::int64_t, std::string>>{
                           {stored_upper, "backfill"}, {stored_lower, "backfill"}, {quoted, "backfill"}}));
  EXPECT_EQ(list[0].confidence_score, 0.0);
  EXPECT_EQ(list[0].display_name, "Upper");
  (void)oldest;
}

TEST_F(Choices, CandidatesThenSenderPatternThenBackfill) {
  auto a = add_project("A", "Active", kNow - 10);
  auto b = add_project("B", "Active", kNow - 20);
  auto c = add_project("C", "Active", kNow - 30);
  auto d = add_project("D", "Archived", kNow - 40);
  // The second candidate repeats the first.
  EXPECT_EQ(ids(choices(std::nullopt, {candidate(c, 0.7), candidate(c, 0.6)})),
            (std::vector<std::pair<std::int64_t, std::string>>{{c, "ai_model_top"}, {a, "backfill"}, {b, "backfill"}}));
  // The best pattern points at the candidate, so the next best is offered.
  pattern("acme.com", c, 0.95);
  pattern("acme.com", d, 0.8);
  pattern("Acme.com", b, 0.99);
  auto list = choices(std::string("acme.com"), {candidate(c, 0.7)});
  EXPECT_EQ(ids(list), (std::vector<std::pair<std::int64_t, std::string>>{
                           {c, "ai_model_top"}, {d, "user_history"}, {a, "backfill"}}));
  EXPECT_EQ(list[0].confidence_score, 0.7);
  EXPECT_EQ(list[0].project_code, "C-" + std::to_string(c));
  EXPECT_EQ(list[1].confidence_score, 0.8);
  // Two candidates and a pattern fill the list.
  EXPECT_EQ(ids(choices(std::string("acme.com"), {candidate(a, 0.7), candidate(b, 0.6)})),
            (std::vector<std::pair<std::int64_t, std::string>>{
                {a, "ai_model_top"}, {b, "ai_model_second"}, {c, "user_history"}}));
}

TEST(TagPromptRecords, JsonKeyOrder) {
  store::TagPromptRequest r;
  r.email_id = 4;
  r.subject = "S";
  r.snippet = "x";
  r.choices = {store::ProjectChoice{"Name", "", "backfill", 9, 0.0}};
  r.reason = "Low confidence, likely project email";
  r.created_at = 10;
  EXPECT_EQ(core::json::to_compact(r),
            R"({"email_id":4,"thread_id":null,"sender":null,"subject":"S","snippet":"x","choices":[{"project_id":9,)"
            R"("display_name":"Name","project_code":"","confidence_score":0.0,"source":"backfill"}],)"
            R"("reason":"Low confidence, likely project email","created_at":10})");
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
