// Deterministic filing: the tenant policy and sales rule of the fast path,
// contact roles, partner names and the mailbox pass.
#include <gtest/gtest.h>

#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/store/filing_names.hpp"
#include "parvix/store/repo_filing_domains.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "parvix/store/scans.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_identify {
namespace {

using test::must;
using Tags = std::vector<std::tuple<std::int64_t, double, std::string>>;

class Filing : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 0; i < 3; ++i) add_mail({.from = "me@mycorp.com", .direction = "outgoing"});
    acme_ = add_company("Acme Inc", R"(["acme.com"])");
    other_ = add_company("Zenith Labs", R"(["zenith.org"])");
    deal_a_ = add_project("Acme expansion");
    deal_b_ = add_project("Acme renewal deal");
    set_project(deal_a_, acme_, std::string("salesforce:deal:006A"));
    set_project(deal_b_, acme_, std::string("salesforce:deal:006B"));
  }

  ProjectIdentifyContext context(std::int64_t email_id, std::vector<std::string> emails,
                                 std::vector<std::string> domains, std::string subject = "Hello") {
    ProjectIdentifyContext ctx;
    ctx.email_id = email_id;
    ctx.message_id = "msg-" + std::to_string(email_id);
    ctx.subject = std::move(subject);
    ctx.participant_emails = std::move(emails);
    ctx.participant_domains = std::move(domains);
    return ctx;
  }

  ProjectIdentifyResult process(const ProjectIdentifyContext& ctx, core::FeatureProfileState tenant,
                                core::IndustryPreset preset = core::IndustryPreset::General) {
    core::ProjectIdentifySettings settings;
    settings.preset = preset;
    ProjectIdentifyProcessor p(store(), [tenant] { return tenant; });
    return must(p.process(ctx, settings, true));
  }

  static core::FeatureProfileState tenant(core::MultiOppPolicy policy) {
    core::FeatureProfileState s;
    s.options.email_filing_enabled = true;
    s.options.multi_opp_policy = policy;
    return s;
  }

  Tags tags(std::int64_t email_id) {
    Tags out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare(
        "SELECT project_id, confidence, reason_code FROM email_project_tags WHERE email_id = ? ORDER BY id", email_id));
    must(st.for_each([&](const store::Row& r) {
      out.emplace_back(must(r.get<std::int64_t>(0)), must(r.get<double>(1)), must(r.get<std::string>(2)));
    }));
    return out;
  }

  std::int64_t acme_ = 0, other_ = 0, deal_a_ = 0, deal_b_ = 0;
};

TEST_F(Filing, TenantPolicyTagsEveryOpenDealOfTheAccount) {
  auto mail = add_mail({.from = "ann@acme.com", .to = {"me@mycorp.com"}});
  // A suggestion of the second deal left by an earlier run is settled by its tag.
  exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
       "breakdown_json, status, created_at, updated_at) VALUES (?, ?, ?, 1, 0.5, 0.5, '[]', 'pending', 1, 1)",
       "msg-" + std::to_string(mail), mail, deal_b_);
  parvix::testing::LogCapture logs;
  auto r = process(context(mail, {"ann@acme.com", "me@mycorp.com"}, {"acme.com", "mycorp.com"}),
                   tenant(core::MultiOppPolicy::TagAll));
  EXPECT_TRUE(r.auto_applied);
  EXPECT_EQ(r.tier, ConfidenceTier::A);
  EXPECT_EQ(tags(mail), (Tags{{*r.assigned_project_id, 0.9, "domain_filing_auto"},
                              {*r.assigned_project_id == deal_a_ ? deal_b_ : deal_a_, 0.9, "domain_filing_auto"}}));
  EXPECT_TRUE(logs.contains("Domain filing fast path auto-filed email"));
  EXPECT_TRUE(logs.contains("deals=2"));
  EXPECT_EQ(scalar<std::string>("SELECT status FROM project_identify_candidates").value(), "confirmed");

  add_deal_record("salesforce", "006B", "Closed Won");
  auto second = add_mail({.from = "ann@acme.com", .to = {"me@mycorp.com"}});
  process(context(second, {"ann@acme.com"}, {"acme.com"}), tenant(core::MultiOppPolicy::TagAll));
  EXPECT_EQ(tags(second), (Tags{{deal_a_, 0.9, "domain_filing_auto"}}));
}

TEST_F(Filing, TenantPolicyChoicesAmongSeveralDeals) {
  exec("UPDATE projects SET updated_at = ? WHERE id = ?", kNow + 10, deal_b_);
  auto mail = add_mail({.from = "ann@acme.com"});
  process(context(mail, {"ann@acme.com"}, {"acme.com"}), tenant(core::MultiOppPolicy::MostRecentOpen));
  EXPECT_EQ(tags(mail), (Tags{{deal_b_, 0.9, "domain_filing_auto"}}));

  // "suggest" without the sales rule leaves the choice to scoring.
  auto other = add_mail({.from = "ann@acme.com"});
  auto r = process(context(other, {"ann@acme.com"}, {"acme.com"}), tenant(core::MultiOppPolicy::Suggest));
  EXPECT_FALSE(r.auto_applied);
  EXPECT_TRUE(tags(other).empty());
}

TEST_F(Filing, InternalMailAndDisabledFilingFileNothing) {
  auto internal = add_mail({.from = "me@mycorp.com"});
  auto r = process(context(internal, {"me@mycorp.com"}, {"mycorp.com"}), tenant(core::MultiOppPolicy::TagAll));
  EXPECT_FALSE(r.auto_applied);
  auto mail = add_mail({.from = "ann@acme.com"});
  r = process(context(mail, {"ann@acme.com"}, {"acme.com"}), core::FeatureProfileState{});
  EXPECT_FALSE(r.auto_applied);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 0);
}

TEST_F(Filing, ContactRoleFilesToTheOneOpenDealOfItsTeam) {
  auto deal_c = add_project("Zenith platform");
  set_project(deal_c, other_, std::string("salesforce:deal:006C"));
  add_member(deal_c, "pat@partnerx.com");
  auto mail = add_mail({.from = "pat@partnerx.com"});
  parvix::testing::LogCapture logs;
  auto r = process(context(mail, {" PAT@PartnerX.com ", "me@mycorp.com"}, {"partnerx.com", "mycorp.com"}),
                   core::FeatureProfileState{}, core::IndustryPreset::Sales);
  EXPECT_EQ(r.assigned_project_id, deal_c);
  EXPECT_EQ(tags(mail), (Tags{{deal_c, 0.95, "opportunity_contact_filing"}}));
  EXPECT_TRUE(logs.contains("Filed email by named opportunity contact"));

  // On the teams of two open deals: no contact-role filing.
  add_member(deal_a_, "pat@partnerx.com");
  auto second = add_mail({.from = "pat@partnerx.com"});
  process(context(second, {"pat@partnerx.com"}, {"partnerx.com"}), core::FeatureProfileState{},
          core::IndustryPreset::Sales);
  EXPECT_TRUE(tags(second).empty());
}

TEST_F(Filing, SalesRuleFilesToTheCustomersDeal) {
  add_deal_record("salesforce", "006A", "Closed Lost");
  auto mail = add_mail({.from = "ann@acme.com"});
  parvix::testing::LogCapture logs;
  process(context(mail, {"ann@acme.com"}, {"acme.com"}), core::FeatureProfileState{}, core::IndustryPreset::Sales);
  EXPECT_EQ(tags(mail), (Tags{{deal_b_, 0.9, "domain_filing_auto"}}));
  EXPECT_TRUE(logs.contains("Sales domain rule filed email to its customer's deal"));

  parvix::testing::ScopedEnv env;
  env.set("PARVIX_SALES_DOMAIN_FILING", " Off ");
  auto second = add_mail({.from = "ann@acme.com"});
  process(context(second, {"ann@acme.com"}, {"acme.com"}), core::FeatureProfileState{}, core::IndustryPreset::Sales);
  EXPECT_TRUE(tags(second).empty());
}

class PartnerName : public Filing {
 protected:
  void SetUp() override {
    Filing::SetUp();
    // The partner took part in mail that the CRM logged on Acme's deal.
    auto logged = add_mail({.from = "bob@reseller.net", .to = {"ann@acme.com"}, .source_kind = "salesforce"});
    add_tag(logged, deal_a_, true, "crm");
  }
};

TEST_F(PartnerName, SubjectNamingOneCustomerFilesToItsDeal) {
  auto mail = add_mail({.from = "bob@reseller.net", .subject = "Acme renewal"});
  parvix::testing::LogCapture logs;
  auto r = process(context(mail, {"bob@reseller.net"}, {"reseller.net"}, "Acme renewal"),
                   tenant(core::MultiOppPolicy::TagAll));
  ASSERT_TRUE(r.assigned_project_id);
  EXPECT_EQ(tags(mail), (Tags{{*r.assigned_project_id, 0.85, "partner_name_filing"}}));
  EXPECT_TRUE(logs.contains("Partner rule filed email to the customer its subject names"));
}

TEST_F(PartnerName, SwitchOffAndSubjectsThatNameNoOneCustomer) {
  auto zen = add_project("Zenith deal");
  set_project(zen, other_, std::string("hubspot:deal:77"));
  auto logged = add_mail({.from = "bob@reseller.net", .source_kind = "hubspot"});
  add_tag(logged, zen, true, "crm");

  struct Case {
    std::string subject;
    std::optional<std::string> env;
  };
  for (const auto& c : {Case{"Acme renewal", "off"}, Case{"Acme and Zenith Labs pricing", std::nullopt},
                        Case{"Mycorp update", std::nullopt}, Case{"Quarterly review", std::nullopt}}) {
    parvix::testing::ScopedEnv env;
    if (c.env) env.set("PARVIX_PARTNER_NAME_FILING", *c.env);
    auto mail = add_mail({.from = "bob@reseller.net", .subject = c.subject});
    process(context(mail, {"bob@reseller.net"}, {"reseller.net"}, c.subject), tenant(core::MultiOppPolicy::TagAll));
    // Scoring may still file by the deal's name; the partner rule does not.
    EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE reason_code = 'partner_name_filing'"), 0)
        << c.subject;
  }
  parvix::testing::ScopedEnv env;
  env.set("PARVIX_PARTNER_NAME_FILING", "no");
  auto mail = add_mail({.from = "bob@reseller.net"});
  process(context(mail, {"bob@reseller.net"}, {"reseller.net"}, "RE: Zenith Labs"), tenant(core::MultiOppPolicy::TagAll));
  EXPECT_EQ(tags(mail), (Tags{{zen, 0.85, "partner_name_filing"}}));
}

TEST_F(PartnerName, MailboxPassFilesByDomainThenByPartnerName) {
  auto by_domain = add_mail({.from = "carl@mail.acme.com", .to = {"me@mycorp.com"}});
  auto by_partner = add_mail({.from = "bob@reseller.net", .subject = "Fwd: Acme renewal"});
  auto cleared = add_mail({.from = "carl@acme.com"});
  exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
       "breakdown_json, evidence_json, status, created_at, updated_at) "
       "VALUES ('m', ?, ?, 1, 0, 0, '[]', '[\"user_cleared_tag\"]', 'rejected', 1, 1)",
       cleared, deal_a_);
  auto free_mail = add_mail({.from = "someone@gmail.com"});

  ProjectIdentifyProcessor p(store());
  EXPECT_EQ(must(p.file_untagged_mailbox_by_domain()), 2u);
  ASSERT_EQ(tags(by_domain).size(), 1u);
  EXPECT_EQ(std::get<2>(tags(by_domain).front()), "domain_filing_auto");
  ASSERT_EQ(tags(by_partner).size(), 1u);
  EXPECT_EQ(std::get<2>(tags(by_partner).front()), "partner_name_filing");
  EXPECT_TRUE(tags(cleared).empty());
  EXPECT_TRUE(tags(free_mail).empty());
  EXPECT_EQ(must(ProjectIdentifyProcessor(store()).file_untagged_mailbox_by_domain()), 0u);
}

TEST_F(Filing, MailboxPassWithoutCompanyDomainsFilesNothing) {
  exec("UPDATE companies SET domains = NULL");
  add_mail({.from = "ann@acme.com"});
  EXPECT_EQ(must(ProjectIdentifyProcessor(store()).file_untagged_mailbox_by_domain()), 0u);
}

TEST_F(Filing, DealChoiceOrder) {
  auto mail = add_mail({.from = "ann@acme.com", .thread_id = std::string("t1"), .received_at = kNow});
  std::vector<std::int64_t> both{deal_a_, deal_b_};
  // Neither closed: the higher id.
  EXPECT_EQ(must(store::pick_domain_filing_deal(store(), mail, both)), deal_b_);
  // Closed a day before the mail beats an open deal.
  add_deal_record("salesforce", "006A", "Closed Won", kNow - 86400);
  EXPECT_EQ(must(store::pick_domain_filing_deal(store(), mail, both)), deal_a_);
  // The thread's project comes first.
  auto sibling = add_mail({.from = "ann@acme.com", .thread_id = std::string("t1")});
  add_tag(sibling, deal_b_, false);
  EXPECT_EQ(must(store::pick_domain_filing_deal(store(), mail, both)), deal_b_);
  EXPECT_EQ(must(store::pick_domain_filing_deal(store(), mail, {})), std::nullopt);
  EXPECT_EQ(must(store::pick_domain_filing_deal(store(), 9999, both)), std::nullopt);
}

TEST(NamedCompany, KeysAndSubjects) {
  using store::filing_rules::company_name_key;
  using store::filing_rules::named_company;
  EXPECT_EQ(company_name_key("The Acme Group, Inc."), (std::vector<std::string>{"acme"}));
  EXPECT_EQ(company_name_key("Acme (EMEA)"), (std::vector<std::string>{"acme"}));
  EXPECT_EQ(company_name_key("Summit Partners LLC"), (std::vector<std::string>{"summit", "partners"}));
  EXPECT_EQ(company_name_key("Summit LLC"), std::nullopt);
  EXPECT_EQ(company_name_key("AB Inc"), std::nullopt);

  std::vector<std::pair<std::int64_t, std::string>> companies{
      {1, "Acme Inc"}, {2, "Acme Rockets"}, {3, "IBM"}, {4, "Globex"}};
  struct Case {
    std::string subject;
    std::optional<std::int64_t> expected;
  };
  for (const auto& c : {Case{"Re: Fwd: Acme renewal", 1}, Case{"Acme Rockets launch", 2},
                        Case{"IBM pricing", 3}, Case{"ibm pricing", std::nullopt},
                        Case{"Acme and Globex", std::nullopt}, Case{"Globexx", std::nullopt},
                        Case{"Out of office: Globex", 4}}) {
    EXPECT_EQ(named_company(c.subject, companies, {}), c.expected) << c.subject;
  }
  EXPECT_EQ(named_company("Globex", companies, {"globex"}), std::nullopt);
}

}  // namespace
}  // namespace parvix::pipelines::project_identify

namespace parvix::pipelines::project_identify {
namespace {

// A mail filed by hand, by a scan or automatically keeps no pending
// suggestion that a later run could apply over the user's choice.
TEST_F(Filing, EveryFilingRetiresPendingSuggestions) {
  auto suggest = [&](std::int64_t mail, std::int64_t project) {
    exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
         "breakdown_json, status, created_at, updated_at) VALUES (?, ?, ?, 1, 0.95, 0.95, '[]', 'pending', 1, 1)",
         "msg-" + std::to_string(mail), mail, project);
  };
  auto statuses = [&](std::int64_t mail) {
    return std::make_pair(
        scalar<std::string>("SELECT status FROM project_identify_candidates WHERE email_id = ? AND project_id = ?",
                            mail, deal_a_)
            .value(),
        scalar<std::string>("SELECT status FROM project_identify_candidates WHERE email_id = ? AND project_id = ?",
                            mail, deal_b_)
            .value());
  };
  auto by_hand = add_mail();
  suggest(by_hand, deal_a_);
  suggest(by_hand, deal_b_);
  must(store::assign_email_project_tag(store(), by_hand, deal_b_, 1.0, false, "user_assigned", kNow));
  EXPECT_EQ(statuses(by_hand), std::make_pair(std::string("rejected"), std::string("confirmed")));

  auto by_scan = add_mail();
  suggest(by_scan, deal_a_);
  suggest(by_scan, deal_b_);
  std::vector<std::int64_t> ids{by_scan};
  must(store::apply_project_tags_from_scan(store(), deal_a_, ids));
  EXPECT_EQ(statuses(by_scan), std::make_pair(std::string("confirmed"), std::string("rejected")));

  // The processor then finds nothing pending to apply over the user's tag.
  core::ProjectIdentifySettings settings;
  ProjectIdentifyProcessor p(store(), [] { return core::FeatureProfileState{}; });
  auto r = must(p.process(context(by_hand, {}, {}), settings, true));
  EXPECT_FALSE(r.auto_applied);
  EXPECT_EQ(tags(by_hand), (Tags{{deal_b_, 1.0, "user_assigned"}}));
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
