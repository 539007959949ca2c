// The processor's domain tables, the sales-domain rule and automatic filing.
#include <gtest/gtest.h>

#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_identify {
namespace {

using test::MailSpec;
using test::must;

class DomainTables : public test::StoreTest {};

TEST_F(DomainTables, UnselectiveDomainsNeedFiftyCountedMails) {
  for (int i = 0; i < 49; ++i) {
    MailSpec m;
    m.from = "s" + std::to_string(i) + "@sender" + std::to_string(i) + ".com";
    m.to = {i < 11 ? "a@big.com" : "a@quiet.org"};
    add_mail(m);
  }
  // Mail from a CRM, duplicates and invites are not counted.
  for (auto kind : {"salesforce", "HubSpot"}) add_mail({.from = "x@big.com", .source_kind = kind});
  add_mail({.from = "x@big.com", .processing_status = "skipped_duplicate"});
  add_mail({.from = "x@big.com", .calendar_invite = true});
  {
    ProjectIdentifyProcessor p(store());
    EXPECT_TRUE(must(p.load_unselective_domains())->empty());
  }
  add_mail({.from = "s49@sender49.com", .to = {"a@quiet.org"}});
  testing::LogCapture log;
  ProjectIdentifyProcessor p(store());
  auto set = must(p.load_unselective_domains());
  // big.com is on 11 of 50 (22 %); quiet.org on 39 (78 %).
  EXPECT_EQ(*set, (DomainSet{"big.com", "quiet.org"}));
  EXPECT_TRUE(log.contains(spdlog::level::info, "excluded from filing matches domain=big.com share=22%"));

  testing::ScopedEnv env;
  env.set("PARVIX_FILING_MAX_DOMAIN_SHARE", "0.8");
  ProjectIdentifyProcessor wider(store());
  EXPECT_TRUE(must(wider.load_unselective_domains())->empty());
}

TEST_F(DomainTables, ShareIsPerWrittenDomainAndExactlyTheLimitIsKept) {
  for (int i = 0; i < 50; ++i) {
    MailSpec m;
    m.from = "s" + std::to_string(i) + "@sender" + std::to_string(i) + ".com";
    if (i < 10) m.to = {"a@ten.com"};                       // exactly 20 %
    else if (i < 18) m.to = {"a@eu.split.com"};             // 16 % ...
    else if (i < 26) m.to = {"a@us.split.com"};             // ... twice under one registrable domain
    add_mail(m);
  }
  ProjectIdentifyProcessor p(store());
  EXPECT_TRUE(must(p.load_unselective_domains())->empty());
}

TEST(FilingMaxDomainShare, ReadsOnlyShares) {
  testing::ScopedEnv env;
  env.unset("PARVIX_FILING_MAX_DOMAIN_SHARE");
  EXPECT_EQ(filing_max_domain_share(), 0.2);
  const std::pair<const char*, double> cases[] = {{"1", 1.0},    {"0", 0.2},   {"1.5", 0.2}, {"-0.1", 0.2},
                                                  {"word", 0.2}, {" 0.35 ", 0.35}, {"nan", 0.2}, {"", 0.2}};
  for (const auto& [text, share] : cases) {
    env.set("PARVIX_FILING_MAX_DOMAIN_SHARE", text);
    EXPECT_EQ(filing_max_domain_share(), share) << text;
  }
}

TEST_F(DomainTables, OwnDomainsNeedThreeOutgoingMailsEach) {
  auto send = [&](const std::string& from, int n) {
    for (int i = 0; i < n; ++i) add_mail({.from = from, .direction = "outgoing"});
  };
  send("me@two.com", 2);
  send("me@Three.com", 3);
  send("a@mail.split.co.uk", 2);
  send("b@eu.split.co.uk", 2);
  send("a@mail.joined.io", 3);
  send("b@eu.joined.io", 3);
  for (int i = 0; i < 5; ++i) add_mail({.from = "them@incoming.com"});
  ProjectIdentifyProcessor p(store());
  EXPECT_EQ(*must(p.load_own_domains()), (DomainSet{"three.com", "joined.io"}));
}

TEST_F(DomainTables, CompanyDomainsAreRegistrableAndSkipUnreadableTexts) {
  auto mixed = add_company("Mixed", R"(["Acme.COM", " ", "sub.acme.com"])");
  add_company("Bare", "acme.org");
  add_company("Empty", "[]");
  add_company("Gone", R"(["gone.com"])", "archived");
  auto uk = add_company("Uk", R"([" Mail.Example.co.uk "])");
  ProjectIdentifyProcessor p(store());
  auto list = must(p.load_company_domains());
  EXPECT_EQ(*list, (CompanyDomainList{{mixed, "acme.com"}, {mixed, "acme.com"}, {uk, "example.co.uk"}}));
}

TEST_F(DomainTables, AFailedLoadIsTriedAgain) {
  add_company("Acme", R"(["acme.com"])");
  ProjectIdentifyProcessor p(store());
  exec("ALTER TABLE companies RENAME COLUMN domains TO domains_away");
  auto failed = p.load_company_domains();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ProcessorErrorKind::Store);
  EXPECT_TRUE(failed.error().text().starts_with("Store error: ")) << failed.error().text();
  exec("ALTER TABLE companies RENAME COLUMN domains_away TO domains");
  EXPECT_EQ(must(p.load_company_domains())->size(), 1u);
  // Built once: later changes are not seen by this processor.
  add_company("Later", R"(["later.com"])");
  EXPECT_EQ(must(p.load_company_domains())->size(), 1u);
}

TEST_F(DomainTables, PartnerCompaniesByRegistrableDomain) {
  auto acme = add_company("Acme", std::nullopt);
  auto beta = add_company("Beta", std::nullopt);
  auto a = add_project("Acme deal");
  auto b = add_project("Beta deal");
  exec("UPDATE projects SET company_id = ? WHERE id = ?", acme, a);
  exec("UPDATE projects SET company_id = ? WHERE id = ?", beta, b);
  add_tag(add_mail({.from = "rep@eu.partner.com", .source_kind = "salesforce"}), a, true);
  add_tag(add_mail({.from = "rep@us.partner.com.", .source_kind = "hubspot"}), b, true);
  add_tag(add_mail({.from = "rep@mailbox.com"}), a, true);
  ProjectIdentifyProcessor p(store());
  auto map = must(p.load_partner_companies());
  ASSERT_TRUE(map->contains("partner.com"));
  EXPECT_EQ(map->at("partner.com"), (std::set<std::int64_t>{acme, beta}));
  EXPECT_FALSE(map->contains("mailbox.com"));
}

TEST(SalesDomainRule, SwitchAndSourceTests) {
  testing::ScopedEnv env;
  env.unset("PARVIX_SALES_DOMAIN_FILING");
  EXPECT_TRUE(sales_domain_filing_enabled());
  for (const char* off : {" Off ", "0", "NO", "false"}) {
    env.set("PARVIX_SALES_DOMAIN_FILING", off);
    EXPECT_FALSE(sales_domain_filing_enabled()) << off;
  }
  for (const char* on : {"disabled", "", "1"}) {
    env.set("PARVIX_SALES_DOMAIN_FILING", on);
    EXPECT_TRUE(sales_domain_filing_enabled()) << on;
  }
  for (const char* yes : {"salesforce:deal:006A", "hubspot:deal", " salesforce:deal:1 "})
    EXPECT_TRUE(is_crm_deal_source(std::string(yes))) << yes;
  for (const char* no : {"deal", "salesforce:account:1", "salesforce:Deal:1", "", ":dealer"})
    EXPECT_FALSE(is_crm_deal_source(std::string(no))) << no;
  EXPECT_FALSE(is_crm_deal_source(std::nullopt));
}

TEST(SalesDomainRule, CandidatesAndCompanies) {
  std::vector<std::int64_t> ids{4, 5, 4, 6};
  EXPECT_EQ(prefer_crm_open(ids, {5}), (std::vector<std::int64_t>{4, 4, 6}));
  EXPECT_EQ(prefer_crm_open(ids, {}), ids);
  EXPECT_EQ(prefer_crm_open(ids, {4, 5, 6}), ids);

  CompanyDomainList companies{{1, "acme.com"}, {2, "mine.com"}, {3, "gmail.com"}, {1, "acme.io"}, {4, "beta.com"}};
  std::vector<std::string> domains{"acme.com", "acme.io", "mine.com", "gmail.com"};
  EXPECT_EQ(matching_company_ids(domains, companies, {"mine.com"}, {"gmail.com"}), (std::set<std::int64_t>{1}));

  auto project = [](std::int64_t id, core::ProjectStatus status, std::optional<std::int64_t> company,
                    std::optional<std::string> source) {
    core::Project p;
    p.id = id;
    p.status = status;
    p.company_id = company;
    p.external_source = std::move(source);
    return p;
  };
  std::vector<core::Project> projects{
      project(10, core::ProjectStatus::Active, 1, "salesforce:deal:1"),
      project(11, core::ProjectStatus::Paused, 1, "salesforce:deal:2"),
      project(12, core::ProjectStatus::Active, 1, "salesforce:account:1"),
      project(13, core::ProjectStatus::Active, std::nullopt, "salesforce:deal:3"),
      project(14, core::ProjectStatus::Active, 9, "hubspot:deal:4"),
      project(15, core::ProjectStatus::Active, 1, "hubspot:deal"),
  };
  EXPECT_EQ(sales_filing_candidates(projects, {1, 9}), (std::vector<std::int64_t>{10, 14, 15}));
  EXPECT_TRUE(sales_filing_candidates(projects, {}).empty());
}

TEST(RegistrableDomain, PublicSuffixList) {
  EXPECT_EQ(get_registrable_domain("mail.example.co.uk"), "example.co.uk");
  EXPECT_EQ(get_registrable_domain("a.b.acme.com"), "acme.com");
  EXPECT_EQ(get_registrable_domain("co.uk"), "co.uk");
  EXPECT_EQ(get_registrable_domain("localhost"), "localhost");
  EXPECT_EQ(get_registrable_domain(""), "");
  EXPECT_TRUE(is_email_provider("gmail.com"));
  EXPECT_FALSE(is_email_provider("Gmail.com"));
  EXPECT_FALSE(is_email_provider("eu.gmail.com"));
}

class AutoAssign : public test::StoreTest {
 protected:
  struct Tag {
    std::optional<std::int64_t> project_id;
    double confidence;
    std::int64_t auto_tagged;
    std::string reason;
    bool operator==(const Tag&) const = default;
  };
  std::vector<Tag> tags(std::int64_t email_id) {
    std::vector<Tag> out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare(
        "SELECT project_id, confidence, auto_tagged, reason_code FROM email_project_tags WHERE email_id = ? ORDER BY id",
        email_id));
    must(st.for_each([&](const store::Row& r) {
      out.push_back({must(r.get<std::optional<std::int64_t>>(0)), must(r.get<double>(1)), must(r.get<std::int64_t>(2)),
                     must(r.get<std::string>(3))});
    }));
    return out;
  }
  std::int64_t add_candidate(std::int64_t email_id, std::int64_t project_id, int rank, std::string_view status) {
    exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
         "breakdown_json, status, created_at, updated_at) VALUES (?, ?, ?, ?, 0.5, 0.5, '[]', ?, 1, 1)",
         "msg-" + std::to_string(email_id), email_id, project_id, rank, status);
    return scalar<std::int64_t>("SELECT MAX(id) FROM project_identify_candidates").value();
  }

  void SetUp() override {
    StoreTest::SetUp();
    x_ = add_project("X");
    y_ = add_project("Y");
    z_ = add_project("Z");
  }

  std::int64_t x_ = 0;
  std::int64_t y_ = 0;
  std::int64_t z_ = 0;
};

TEST_F(AutoAssign, TagWritesByTheMailsExistingTags) {
  ProjectIdentifyProcessor p(store());
  auto untagged = add_mail();
  must(p.auto_assign_project(untagged, x_, 0.93));
  EXPECT_EQ(tags(untagged), (std::vector<Tag>{{x_, 0.93, 1, "scan_identify_auto"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE top_candidates_json IS NULL"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM email_project_tags WHERE email_id = ?", untagged), kNow);

  auto one_auto = add_mail();
  add_tag(one_auto, y_, true, "scan_identify_auto");
  must(p.auto_assign_project(one_auto, x_, 0.91));
  EXPECT_EQ(tags(one_auto), (std::vector<Tag>{{x_, 0.91, 1, "scan_identify_auto"}}));

  auto two = add_mail();
  add_tag(two, y_, true);
  add_tag(two, z_, true);
  must(p.auto_assign_project(two, x_, 0.9));
  EXPECT_EQ(tags(two).size(), 3u);

  auto deal = add_mail();
  must(p.file_email_to_deal(deal, x_));
  EXPECT_EQ(tags(deal), (std::vector<Tag>{{x_, 0.9, 1, "domain_filing_auto"}}));
}

TEST_F(AutoAssign, ManualTagsAreNeverChanged) {
  ProjectIdentifyProcessor p(store());
  auto same = add_mail();
  add_tag(same, x_, false, "user_assigned");
  must(p.auto_assign_project(same, x_, 0.95));
  must(p.file_email_to_deal(same, x_));
  EXPECT_EQ(tags(same), (std::vector<Tag>{{x_, 1.0, 0, "user_assigned"}}));

  auto other = add_mail();
  add_tag(other, y_, false, "user_confirmed_tray");
  must(p.auto_assign_project(other, x_, 0.95));
  EXPECT_EQ(tags(other), (std::vector<Tag>{{y_, 1.0, 0, "user_confirmed_tray"}, {x_, 0.95, 1, "scan_identify_auto"}}));

  // A row without a project is no tag and moves.
  auto unset = add_mail();
  add_tag(unset, std::nullopt, false, "none");
  must(p.auto_assign_project(unset, x_, 0.95));
  EXPECT_EQ(tags(unset), (std::vector<Tag>{{x_, 0.95, 1, "scan_identify_auto"}}));
}

TEST_F(AutoAssign, SettlesPendingCandidatesOnly) {
  ProjectIdentifyProcessor p(store());
  auto mail = add_mail();
  auto chosen = add_candidate(mail, x_, 1, "pending");
  auto other = add_candidate(mail, y_, 2, "pending");
  auto old = add_candidate(mail, z_, 3, "rejected");
  auto elsewhere_mail = add_mail();
  auto elsewhere = add_candidate(elsewhere_mail, y_, 1, "pending");
  must(p.auto_assign_project(mail, x_, 0.95));
  auto status = [&](std::int64_t id) {
    return scalar<std::string>("SELECT status || ':' || updated_at FROM project_identify_candidates WHERE id = ?", id)
        .value();
  };
  EXPECT_EQ(status(chosen), "confirmed:" + std::to_string(kNow));
  EXPECT_EQ(status(other), "rejected:" + std::to_string(kNow));
  EXPECT_EQ(status(old), "rejected:1");
  EXPECT_EQ(status(elsewhere), "pending:1");
}

TEST_F(AutoAssign, AFailureLeavesNoHalfWrittenFiling) {
  ProjectIdentifyProcessor p(store());
  auto mail = add_mail();
  exec("ALTER TABLE project_identify_candidates RENAME TO candidates_away");
  auto r = p.auto_assign_project(mail, x_, 0.95);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("Store error: ")) << r.error().text();
  EXPECT_TRUE(tags(mail).empty());
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
