// The gate in rules and sent-allowlist modes, and the deny lists it applies.
#include "parvix/pipelines/gating_engine.hpp"

#include <gtest/gtest.h>

#include "parvix/core/feature_profile.hpp"
#include "parvix/pipelines/denylists.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::gating {
namespace {

using namespace denylists;

TEST(Denylists, SendersDomainsAndOptOuts) {
  struct Case { std::string_view address; bool system; };
  for (auto [address, system] : std::initializer_list<Case>{
           {"  Support@acme.com ", true}, {"No-Reply@x.io", true}, {"do_not_reply@x.io", true},
           {"mailer-daemon@x", true}, {"sales+eu@x.io", true}, {"weekly.digest@x.io", true},
           {"noreply", true}, {"alerts+x@x.io", true}, {"newsletter-team@x.io", true},
           {"info.desk@x.io", false}, {"j.smith+alerts@x.io", false}, {"+x@x.io", false},
           {"team.lead@x.io", false}, {"ann@acme.com", false}, {"", false}}) {
    EXPECT_EQ(is_system_sender_email(address), system) << address;
  }
  EXPECT_TRUE(is_marketing_infra_domain("mail.sendgrid.net"));
  EXPECT_TRUE(is_marketing_infra_domain("  SENDGRID.NET "));
  EXPECT_FALSE(is_marketing_infra_domain("sendgrid.net.example"));
  EXPECT_FALSE(is_marketing_infra_domain("notsendgrid.net"));
  EXPECT_FALSE(is_marketing_infra_domain(""));
  EXPECT_TRUE(is_optout_message(std::nullopt, std::string("Please stop receiving these emails")));
  EXPECT_TRUE(is_optout_message(std::string("Unsubscribe"), std::nullopt));
  EXPECT_FALSE(is_optout_message(std::nullopt, std::nullopt));
}

class GatingEngineTest : public testing::StoreTestBase {
 protected:
  void SetUp() override {
    StoreTestBase::SetUp();
    exec("DELETE FROM signal_rules");
    exec("DELETE FROM signal_lists");
  }
  std::int64_t list(std::string_view name, std::string_view action, std::int64_t priority) {
    exec("INSERT INTO signal_lists (name, default_action, enabled, priority, created_at) VALUES (?, ?, 1, ?, 0)", name,
         action, priority);
    return *scalar<std::int64_t>("SELECT max(id) FROM signal_lists");
  }
  void rule(std::int64_t list_id, std::string_view type, std::string_view pattern, std::int64_t weight,
            std::optional<std::string> action = std::nullopt) {
    exec("INSERT INTO signal_rules (list_id, rule_type, pattern, weight, action_override, created_at) "
         "VALUES (?, ?, ?, ?, ?, 0)",
         list_id, type, pattern, weight, action);
  }
  static core::CanonicalEmail mail(std::string id, std::string from, std::optional<std::string> thread = std::nullopt) {
    core::CanonicalEmail m;
    m.source_message_id = std::move(id);
    m.from_email = std::move(from);
    m.thread_id = std::move(thread);
    m.subject = "Quarterly plan";
    m.body_preview = "Hello there";
    m.direction = "incoming";
    return m;
  }
  GateDecision gate(const core::CanonicalEmail& m, GatingStage stage = GatingStage::Extraction,
                    core::GatingMode mode = core::GatingMode::Rules) {
    core::OnboardingSettings settings;
    settings.gating_mode = mode;
    auto d = gate_email_for_stage_with_settings(store(), m, settings, stage);
    EXPECT_TRUE(d) << d.error();
    return d.value_or(GateDecision{});
  }
};

TEST_F(GatingEngineTest, NoRulesGiveLightAndOneRecordedRow) {
  auto d = gate(mail("m1", "ann@acme.com"));
  EXPECT_EQ(d, (GateDecision{"rules_light", true, GateAction::Light}));
  EXPECT_EQ(count("SELECT count(*) FROM email_gating_results"), 1);
  EXPECT_EQ(*scalar<std::string>("SELECT matched_rules FROM email_gating_results"), "[]");
  EXPECT_EQ(*scalar<std::int64_t>("SELECT created_at FROM email_gating_results"), clock_.unix_seconds());
}

TEST_F(GatingEngineTest, FirstMatchForcesSkipOrFullAndScoreDecidesTheRest) {
  auto skip = list("Block", "Skip", 50);
  auto vip = list("Boost", "Light", 10);
  rule(skip, "domain", "ACME.com", -1);
  rule(vip, "sender_regex", "^ann@", 10);
  auto d = gate(mail("m1", "Ann@acme.com"));
  EXPECT_EQ(d.action, GateAction::Skip);
  EXPECT_EQ(d.reason, "rules_skip");
  auto rules = parse_matched_rules(*scalar<std::string>("SELECT matched_rules FROM email_gating_results"));
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].reason, "Matched domain rule: ACME.com");
  EXPECT_EQ((*rules)[1].weight, 10);
  EXPECT_EQ(*scalar<std::int64_t>("SELECT score FROM email_gating_results"), 9);

  // A forced Light never overrides the score.
  exec("DELETE FROM signal_rules");
  struct Case { std::int64_t score; GateAction level; };
  int n = 0;
  for (auto [score, level] : std::initializer_list<Case>{
           {-4, GateAction::Light}, {-5, GateAction::Skip}, {3, GateAction::Light}, {4, GateAction::Full}}) {
    exec("DELETE FROM signal_rules");
    rule(vip, "email", "bob@x.io", score);
    EXPECT_EQ(gate(mail("s" + std::to_string(n++), "bob@x.io")).action, level) << score;
  }
}

TEST_F(GatingEngineTest, EqualPriorityRulesApplyInListThenRuleOrder) {
  auto first = list("First", "Full", 5);
  auto second = list("Second", "Skip", 5);
  rule(second, "domain", "x.io", 0);
  rule(first, "domain", "x.io", 0, "Skip");
  rule(first, "domain", "x.io", 0, "Full");
  // Rule ids: the second list's rule is oldest, yet the first list goes first,
  // and within it the lower rule id (its "Skip" override) forces the level.
  EXPECT_EQ(gate(mail("m1", "a@x.io")).action, GateAction::Skip);
  auto rules = parse_matched_rules(*scalar<std::string>("SELECT matched_rules FROM email_gating_results"));
  ASSERT_TRUE(rules && rules->size() == 3u);
  EXPECT_EQ((*rules)[0].list_name, "First");
  EXPECT_EQ((*rules)[2].list_name, "Second");
}

TEST_F(GatingEngineTest, ThreadHistoryLiftsSkipToLightOnlyAfterAFullVerdict) {
  auto block = list("Block", "Skip", 1);
  rule(block, "domain", "spam.io", -10);
  exec("INSERT INTO email_gating_results VALUES ('old', 't1', 9, 'Full', '[]', 0)");
  exec("INSERT INTO email_gating_results VALUES ('old2', 't2', 0, 'Light', '[]', 0)");
  EXPECT_EQ(gate(mail("m1", "a@spam.io", "t1")).action, GateAction::Light);
  EXPECT_EQ(*scalar<std::int64_t>("SELECT score FROM email_gating_results WHERE message_id = 'm1'"), -10);
  EXPECT_NE(scalar<std::string>("SELECT matched_rules FROM email_gating_results WHERE message_id='m1'")->find("Thread Context"),
            std::string::npos);
  EXPECT_EQ(gate(mail("m2", "a@spam.io", "t2")).action, GateAction::Skip);
  // A re-gate keeps the first thread id.
  gate(mail("m2", "a@spam.io", "t9"));
  EXPECT_EQ(*scalar<std::string>("SELECT thread_id FROM email_gating_results WHERE message_id = 'm2'"), "t2");
  EXPECT_EQ(gate(mail("m3", "a@spam.io"), GatingStage::ProjectIdentification).reason, "rules_pi_skip");
}

TEST_F(GatingEngineTest, BadPatternsAndUnknownTypesNeverMatch) {
  auto l = list("L", "Full", 1);
  rule(l, "subject_regex", "([unclosed", 10);
  rule(l, "header_present", "x", 10);
  rule(l, "sender_regex", "ANN", 10);
  EXPECT_EQ(gate(mail("m1", "ann@x.io")).action, GateAction::Light);
}

TEST_F(GatingEngineTest, SentAllowlistMode) {
  testing::ScopedHome home;
  exec("INSERT INTO sent_domain_allowlist VALUES ('Acme.com', 0, 0, 1, 0)");
  auto mode = core::GatingMode::SentAllowlist;
  auto out = mail("m1", "someone@spam.io");
  out.direction = "outgoing";
  EXPECT_EQ(gate(out, GatingStage::Extraction, mode), (GateDecision{"not_inbox", true, GateAction::Full}));
  auto unknown = mail("m0", "someone@spam.io");
  unknown.direction = "";
  EXPECT_EQ(gate(unknown, GatingStage::Extraction, mode).reason, "not_in_allowlist") << "unknown direction is screened";
  EXPECT_EQ(gate(mail("m2", "ann@ACME.com"), GatingStage::Extraction, mode).reason, "allowlisted_domain");
  EXPECT_EQ(gate(mail("m3", "noreply@acme.com"), GatingStage::Extraction, mode).reason, "system_sender");
  EXPECT_EQ(gate(mail("m3", "noreply@acme.com"), GatingStage::ActionablePrompts, mode).reason, "allowlisted_domain");
  EXPECT_EQ(gate(mail("m4", "x@em.sendgrid.net"), GatingStage::Extraction, mode).reason, "marketing_domain_blocked");
  EXPECT_EQ(gate(mail("m5", "bob@sub.acme.com"), GatingStage::Extraction, mode),
            (GateDecision{"not_in_allowlist", false, GateAction::Skip}));
  EXPECT_EQ(count("SELECT count(*) FROM email_gating_results"), 0);

  // With e-mail filing on, only a CRM account's domain lets the subdomain in.
  core::FeatureProfileState state;
  state.options.email_filing_enabled = true;
  ASSERT_TRUE(core::save_feature_profile_state(state));
  exec("INSERT INTO companies (name, type, registrable_domain, created_at, updated_at) VALUES ('acme.com', 'external', "
       "'acme.com', 0, 0)");
  EXPECT_EQ(gate(mail("m6", "bob@sub.acme.com"), GatingStage::Extraction, mode).reason, "not_in_allowlist")
      << "a company created from a sender is no CRM account";
  exec("UPDATE companies SET external_source = 'salesforce:company:001'");
  EXPECT_EQ(gate(mail("m7", "bob@sub.acme.com"), GatingStage::Extraction, mode).reason, "crm_account_domain");
  exec("UPDATE companies SET status = 'archived'");
  EXPECT_EQ(gate(mail("m8", "bob@sub.acme.com"), GatingStage::Extraction, mode).reason, "not_in_allowlist");
}

}  // namespace
}  // namespace parvix::pipelines::gating
