// Filing domains, the filing tag clean-up and the release of foreign CRM company domains.
#include <gtest/gtest.h>

#include "filing_fixture.hpp"
#include "parvix/store/filing_corrections.hpp"
#include "parvix/store/filing_rules.hpp"
#include "parvix/store/repo_identify_mail.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::store {
namespace {

using filing_rules::Corroboration;
using filing_rules::DomainSet;
using repo_test::must;

TEST(FilingRules, DomainBelongsAndNames) {
  struct Case {
    const char* domain;
    const char* parent;
    bool expected;
  };
  for (const auto& c : {Case{"acme.com", "acme.com", true}, Case{"EU.Acme.com.", "acme.com", true},
                        Case{"xacme.com", "acme.com", false}, Case{"acme.com", "eu.acme.com", false},
                        Case{"acme.com", "", false}, Case{"acme.com", " ... ", false}}) {
    EXPECT_EQ(filing_rules::domain_belongs(c.domain, c.parent), c.expected) << c.domain << " under " << c.parent;
  }
  EXPECT_EQ(filing_rules::norm("  ... "), "");
  EXPECT_EQ(filing_rules::norm(" Mail.Acme.COM... "), "mail.acme.com");
  EXPECT_EQ(filing_rules::company_name_key("The Inc"), (std::vector<std::string>{"inc"}));
  EXPECT_EQ(filing_rules::company_name_key("Group"), std::nullopt);
  EXPECT_EQ(filing_rules::company_name_key("Holdings Holdings"), (std::vector<std::string>{"holdings"}));
  std::vector<std::pair<std::int64_t, std::string>> companies{{1, "Acme"}, {2, "Acme Labs"}, {3, "A B C"}};
  EXPECT_EQ(filing_rules::named_company("Acme Labs pricing", companies, {}), 2);
  EXPECT_EQ(filing_rules::named_company("A B C", companies, {}), std::nullopt);
  EXPECT_EQ(filing_rules::named_company("Re: Fw:", companies, {}), std::nullopt);

  testing::ScopedEnv env;
  struct Switch {
    const char* value;
    bool on;
  };
  for (const auto& s : {Switch{" FALSE ", false}, Switch{"off", false}, Switch{"0", false}, Switch{"no", true},
                        Switch{"", true}}) {
    env.set("PARVIX_TEST_FILING_SWITCH", s.value);
    EXPECT_EQ(filing_rules::env_on("PARVIX_TEST_FILING_SWITCH"), s.on) << '"' << s.value << '"';
  }
  env.unset("PARVIX_TEST_FILING_SWITCH");
  EXPECT_TRUE(filing_rules::env_on("PARVIX_TEST_FILING_SWITCH"));
}

class FilingDomains : public repo_test::FilingFixture {};

TEST_F(FilingDomains, OwnCustomerAndParticipantDomains) {
  own_domain("ours.com");
  mail({.from = "me@rarely.com", .direction = "outgoing"});
  EXPECT_EQ(filing_own_domains(store()), (DomainSet{"ours.com"}));

  auto acme = company("Acme", R"(["Acme.com.", "ours.com", 5])", "acme.io");
  company_domain(acme, "mail.ours.com");
  company_domain(acme, "EU.acme.com");
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, 'com', 1)", acme);
  auto deal = project("Acme deal", acme);
  auto own = filing_own_domains(store());
  // The own domain, its subdomain and its parent are never customer domains.
  EXPECT_EQ(must(project_customer_domains(store(), deal, own)), (DomainSet{"acme.com", "eu.acme.com", "acme.io"}));
  EXPECT_EQ(must(project_customer_domains(store(), project("No company"), own)), DomainSet{});
  auto broken = company("Broken", "not json");
  EXPECT_EQ(must(project_customer_domains(store(), project("Broken deal", broken), own)), DomainSet{});

  auto m = mail({.from = "Ann@Acme.com", .to = {"bob@partner.org", "no-at-sign", "me@ours.com"}});
  EXPECT_EQ(must(email_participant_domains(store(), m)), (DomainSet{"acme.com", "partner.org", "ours.com"}));
}

TEST_F(FilingDomains, ThreadCorroboration) {
  own_domain("ours.com");
  auto own = filing_own_domains(store());
  auto acme = company("Acme", R"(["acme.com"])");
  auto deal = project("Acme deal", acme);
  mail({.from = "me@ours.com", .to = {"x@other.com"}, .thread_id = "t1"});
  EXPECT_EQ(must(thread_corroborates_project(store(), "gmail", "t1", deal, own)), Corroboration::No);
  mail({.from = "me@ours.com", .to = {"ann@eu.acme.com"}, .thread_id = "t1"});
  EXPECT_EQ(must(thread_corroborates_project(store(), "gmail", "t1", deal, own)), Corroboration::Yes);
  // Only mail of the same source kind is the thread.
  EXPECT_EQ(must(thread_corroborates_project(store(), "graph", "t1", deal, own)), Corroboration::No);
  // A company whose only domain is the user's own cannot decide.
  auto ours = company("Ourselves", R"(["ours.com"])");
  EXPECT_EQ(must(thread_corroborates_project(store(), "gmail", "t1", project("Internal", ours), own)),
            Corroboration::Undecided);
}

TEST_F(FilingDomains, SubjectsOfMoreThanFiveHundredMails) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 520; ++i) ids.push_back(mail({.subject = "s" + std::to_string(i)}));
  ids.push_back(99999);
  auto subjects = must(email_subjects(store(), ids));
  EXPECT_EQ(subjects.size(), 520u);
  EXPECT_EQ(subjects.at(ids[510]), "s510");
}

class TagCleanup : public repo_test::FilingFixture {
 protected:
  void SetUp() override {
    FilingFixture::SetUp();
    own_domain("ours.com");
    acme_ = company("Acme", R"(["acme.com", "acme-partner.com"])");
    deal_ = project("Acme deal", acme_);
  }
  void release(std::string_view domain) {
    exec("INSERT INTO crm_domain_releases (company_id, domain, reason, released_at) VALUES (?, ?, 'r', 1)", acme_,
         domain);
    exec("UPDATE companies SET domains = '[\"acme.com\"]' WHERE id = ?", acme_);
  }
  std::int64_t acme_ = 0, deal_ = 0;
};

TEST_F(TagCleanup, DomainCheckRemovesOnlyUnsupportedAutomaticTags) {
  release("acme-partner.com");
  auto inside = tag(mail({.from = "me@ours.com", .to = {"you@mail.ours.com"}}), deal_, "domain_filing_auto");
  auto partner_only = tag(mail({.from = "p@acme-partner.com", .to = {"me@ours.com"}}), deal_, "domain_filing_auto");
  auto backfill = tag(mail({.from = "p@acme-partner.com"}), deal_, "domain_backfill_retag");
  auto supported = tag(mail({.from = "ann@acme.com", .to = {"p@acme-partner.com"}}), deal_, "domain_filing_auto");
  auto manual = tag(mail({.from = "p@acme-partner.com"}), deal_, "domain_filing_auto", false);
  auto scan_mixed = tag(mail({.from = "p@acme-partner.com", .to = {"x@never.com"}}), deal_, "scan_identify_auto");
  auto scan_released = tag(mail({.from = "p@eu.acme-partner.com"}), deal_, "scan_identify_auto");
  // A scan tag is judged by released domains only, not by the customer domains.
  auto scan_elsewhere = tag(mail({.from = "x@never.com"}), deal_, "scan_identify_auto");
  clock_.set_unix_seconds(5000);

  EXPECT_EQ(must(remove_unsupported_filing_tags(store())), (FilingTagRemovals{3, 0}));
  EXPECT_TRUE(tagged(inside));
  EXPECT_FALSE(tagged(partner_only));
  EXPECT_FALSE(tagged(backfill));
  EXPECT_TRUE(tagged(supported));
  EXPECT_TRUE(tagged(manual));
  EXPECT_TRUE(tagged(scan_mixed));
  EXPECT_FALSE(tagged(scan_released));
  EXPECT_TRUE(tagged(scan_elsewhere));
  EXPECT_EQ(count("SELECT COUNT(*) FROM filing_tag_removals WHERE removed_at = 5000 AND auto_tagged = 1 "
                  "AND tagged_at = 7 AND confidence = 0.8"),
            3);
  EXPECT_EQ(scalar<std::string>("SELECT reason_code || '|' || removed_because FROM filing_tag_removals "
                                "WHERE reason_code = 'scan_identify_auto'"),
            "scan_identify_auto|" + std::string(kRemovedAllAtReleasedDomain));
  EXPECT_EQ(count("SELECT COUNT(*) FROM filing_tag_removals WHERE removed_because = "
                  "'no outside person is at this company''s domains'"),
            2);
  // Nothing left to remove.
  EXPECT_EQ(must(remove_unsupported_filing_tags(store())), (FilingTagRemovals{0, 0}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM filing_tag_removals"), 3);
}

TEST_F(TagCleanup, ThreadCheckWithoutReleases) {
  auto inherit = [&](const Mail& m) { return tag(mail(m), deal_, "crm_thread_inheritance"); };
  auto lonely = inherit({.from = "me@ours.com", .to = {"x@other.com"}, .thread_id = "t1"});
  auto lonely_sibling = inherit({.from = "x@other.com", .thread_id = "t1"});
  auto backed = inherit({.from = "me@ours.com", .to = {"x@other.com"}, .thread_id = "t2"});
  mail({.from = "ann@acme.com", .thread_id = "t2"});
  // Without a thread id the mail alone is judged.
  auto alone_yes = inherit({.from = "ann@acme.com"});
  auto alone_no = inherit({.from = "x@other.com"});
  // A CRM-logged copy filed to the same deal protects the tag; one filed elsewhere does not.
  auto twin = inherit({.from = "x@other.com", .thread_id = "t3", .internet_message_id = "<a@b>"});
  tag(mail({.from = "x@other.com", .source_kind = "Salesforce", .internet_message_id = "<a@b>"}), deal_, "crm");
  auto other_twin = inherit({.from = "x@other.com", .thread_id = "t4", .internet_message_id = "<c@d>"});
  tag(mail({.source_kind = "hubspot", .internet_message_id = "<c@d>"}), project("Other"), "crm");
  auto manual = tag(mail({.from = "x@other.com", .thread_id = "t5"}), deal_, "crm_thread_inheritance", false);
  // A deal whose company has no customer domain cannot decide.
  auto undecided = tag(mail({.from = "x@other.com", .thread_id = "t6"}), project("Bare"), "crm_thread_inheritance");

  EXPECT_EQ(must(remove_unsupported_filing_tags(store())), (FilingTagRemovals{0, 4}));
  for (auto gone : {lonely, lonely_sibling, alone_no, other_twin}) EXPECT_FALSE(tagged(gone)) << gone;
  for (auto kept : {backed, alone_yes, twin, manual, undecided}) EXPECT_TRUE(tagged(kept)) << kept;
  EXPECT_EQ(count("SELECT COUNT(*) FROM filing_tag_removals WHERE removed_because = "
                  "'nobody at this customer''s domains is in the thread'"),
            4);
}

TEST_F(TagCleanup, SwitchAndUnreadableOwnDomains) {
  release("acme-partner.com");
  auto t = tag(mail({.from = "me@ours.com", .to = {"p@acme-partner.com"}}), deal_, "domain_filing_auto");
  auto kept = tag(mail({.from = "me@ours.com", .to = {"you@ours.com"}}), deal_, "domain_filing_auto");
  {
    testing::ScopedEnv env;
    env.set("PARVIX_FILING_TAG_CLEANUP", " Off ");
    EXPECT_EQ(must(remove_unsupported_filing_tags(store())), (FilingTagRemovals{0, 0}));
    EXPECT_TRUE(tagged(t));
  }
  // When the own domains cannot be read, the run stops: taking them as none
  // would make the user's own colleagues outsiders and remove valid tags.
  exec("ALTER TABLE emails RENAME COLUMN direction TO direction_moved");
  auto failed = remove_unsupported_filing_tags(store());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("direction"), std::string::npos) << failed.error().text();
  EXPECT_TRUE(tagged(kept));
  EXPECT_TRUE(tagged(t));
  EXPECT_EQ(count("SELECT COUNT(*) FROM filing_tag_removals"), 0);
  EXPECT_EQ(filing_own_domains(store()), DomainSet{});
}

TEST(CleanRecordDomain, Forms) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  for (const auto& c : {Case{" HTTPS://www.Acme.com.:8443/path?q#x ", "acme.com"}, Case{"http://acme.co.uk", "acme.co.uk"},
                        Case{"acme.com/", "acme.com"}, Case{"www.gmail.com", std::nullopt},
                        Case{"localhost", std::nullopt}, Case{".acme.com", std::nullopt},
                        Case{"acme..com", std::nullopt}, Case{"acme_corp.com", std::nullopt},
                        Case{"", std::nullopt}, Case{"ftp://acme.com", std::nullopt}}) {
    EXPECT_EQ(clean_record_domain(c.text), c.expected) << c.text;
  }
}

class DomainRelease : public repo_test::FilingFixture {
 protected:
  // A Salesforce account (18-character id) with a deal mapped to a project,
  // mapped to a new company with these domains.
  std::int64_t account(std::string_view id18, std::string_view raw_json, std::string_view domains_json,
                       std::optional<std::string> registrable = std::nullopt) {
    auto c = company("Co " + std::string(id18), std::string(domains_json), registrable);
    record("company", id18, std::nullopt, std::string(raw_json), c, std::nullopt);
    record("deal", "D" + std::string(id18), std::string(id18), "{}", std::nullopt, project("P " + std::string(id18), c));
    return c;
  }
  // Contacts at these addresses, their account named by its 15-character id.
  void contacts(std::string_view id18, std::initializer_list<std::string_view> emails) {
    for (auto e : emails) {
      record("contact", "C" + std::to_string(++contacts_), std::string(id18.substr(0, 15)),
             R"({"Email": ")" + std::string(e) + R"("})", std::nullopt, std::nullopt);
    }
  }
  void record(std::string_view object, std::string_view id, std::optional<std::string> account,
              std::optional<std::string> raw, std::optional<std::int64_t> company, std::optional<std::int64_t> project) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, associated_company_source_id, "
         "raw_json, mapped_company_id, mapped_project_id, last_seen_at, created_at, updated_at) "
         "VALUES ('salesforce', ?, ?, ?, ?, ?, ?, 1, 1, 1)",
         object, id, account, raw, company, project);
  }
  std::string domains(std::int64_t c) { return *scalar<std::string>("SELECT domains FROM companies WHERE id = ?", c); }
  std::string reason(std::int64_t c, std::string_view d) {
    return scalar<std::string>("SELECT reason FROM crm_domain_releases WHERE company_id = ? AND domain = ?", c, d)
        .value_or("-");
  }
  int contacts_ = 0;
};

TEST_F(DomainRelease, ThreeRulesOnSalesforceAccounts) {
  // Enough contacts, none at the candidate.
  auto a = account("001AAAAAAAAAAAAAAA", R"({"Website": "https://www.alpha.com/"})", R"(["alpha.com", "Beta.COM."])",
                   "beta.com");
  company_domain(a, "beta.com.");
  contacts("001AAAAAAAAAAAAAAA", {"a1@alpha.com", "a2@alpha.com", "a3@eu.alpha.com"});
  // Enough contacts at the candidate, but most of its people sit elsewhere: 10 > 2 x 3.
  auto g = account("001GGGGGGGGGGGGGGG", R"({"Domain": "gamma.com"})", R"(["gamma.com", "shared.com"])");
  contacts("001GGGGGGGGGGGGGGG", {"g1@shared.com", "g2@shared.com", "g3@shared.com"});
  contacts("001XXXXXXXXXXXXXXX", {"x1@shared.com", "x2@shared.com", "x3@shared.com", "x4@shared.com",
                                  "x5@shared.com", "x6@shared.com", "x7@shared.com"});
  // As many on the account as elsewhere: 6 is not more than 6.
  auto e = account("001EEEEEEEEEEEEEEE", R"({"domain": "epsilon.com"})", R"(["epsilon.com", "even.com"])");
  contacts("001EEEEEEEEEEEEEEE", {"e1@even.com", "e2@even.com", "e3@even.com"});
  contacts("001YYYYYYYYYYYYYYY", {"y1@even.com", "y2@even.com", "y3@even.com"});
  // Too few contacts: only the record domain is kept.
  auto f = account("001FFFFFFFFFFFFFFF", R"({"domain": "https://fox.com"})", R"(["fox.com", "extra.com"])");
  contacts("001FFFFFFFFFFFFFFF", {"f1@fox.com", "f2@fox.com"});
  // Too few contacts and no usable record domain: nothing goes.
  auto n = account("001NNNNNNNNNNNNNNN", R"({"Website": "gmail.com"})", R"(["nu.com", "nu2.com"])");
  // Every candidate would go on the word of a record domain that belongs elsewhere: nothing goes.
  auto r = account("001RRRRRRRRRRRRRRR", R"({"domain": "shared.com"})", R"(["rho.com"])");
  contacts("001RRRRRRRRRRRRRRR", {"r1@rho-other.com", "r2@rho-other.com", "r3@rho-other.com"});
  // Every domain matches the record: skipped.
  auto s = account("001SSSSSSSSSSSSSSS", R"({"domain": "sigma.com"})", R"(["sigma.com", "eu.sigma.com"])");
  clock_.set_unix_seconds(9000);

  EXPECT_EQ(must(release_foreign_crm_company_domains(store(), " Salesforce ")), 3u);
  EXPECT_EQ(reason(a, "beta.com"), kReleaseNoContact);
  EXPECT_EQ(domains(a), R"(["alpha.com"])");
  EXPECT_EQ(scalar<std::optional<std::string>>("SELECT registrable_domain FROM companies WHERE id = ?", a).value(),
            std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_domains"), 0);
  EXPECT_EQ(reason(g, "shared.com"), kReleaseMostElsewhere);
  EXPECT_EQ(scalar<std::optional<std::string>>("SELECT record_domain FROM crm_domain_releases WHERE company_id = ?", g)
                .value(),
            "gamma.com");
  EXPECT_EQ(domains(e), R"(["epsilon.com", "even.com"])");
  EXPECT_EQ(reason(f, "extra.com"), kReleaseTooFewContacts);
  EXPECT_EQ(domains(f), R"(["fox.com"])");
  EXPECT_EQ(domains(n), R"(["nu.com", "nu2.com"])");
  EXPECT_EQ(domains(r), R"(["rho.com"])");
  EXPECT_EQ(domains(s), R"(["sigma.com", "eu.sigma.com"])");
  EXPECT_EQ(count("SELECT COUNT(*) FROM crm_domain_releases WHERE released_at = 9000"), 3);

  // Over unchanged data a second run releases nothing.
  EXPECT_EQ(must(release_foreign_crm_company_domains(store(), "salesforce")), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM crm_domain_releases"), 3);
}

// A company mapped from two accounts keeps what both judgements leave: the
// second never writes back a domain the first released.
TEST_F(DomainRelease, CompanyOfTwoAccounts) {
  auto c = account("001AAAAAAAAAAAAAAA", R"({"domain": "alpha.com"})", R"(["alpha.com", "beta.com", "gamma.com"])");
  contacts("001AAAAAAAAAAAAAAA", {"a1@alpha.com", "a2@alpha.com", "a3@gamma.com"});
  record("company", "001BBBBBBBBBBBBBBB", std::nullopt, R"({"domain": "gamma.com"})", c, std::nullopt);
  record("deal", "D2", "001BBBBBBBBBBBBBBB", "{}", std::nullopt, project("P2", c));
  contacts("001BBBBBBBBBBBBBBB", {"b1@gamma.com", "b2@gamma.com", "b3@gamma.com"});
  // The first account releases beta and gamma (most gamma people sit on the
  // second account), the second alpha and beta.
  EXPECT_EQ(must(release_foreign_crm_company_domains(store(), "salesforce")), 4u);
  EXPECT_EQ(reason(c, "gamma.com"), kReleaseMostElsewhere);
  EXPECT_EQ(reason(c, "alpha.com"), kReleaseNoContact);
  EXPECT_EQ(domains(c), "[]");
}

TEST_F(DomainRelease, SwitchAndOtherCrms) {
  auto a = account("001AAAAAAAAAAAAAAA", R"({"domain": "alpha.com"})", R"(["beta.com"])");
  contacts("001AAAAAAAAAAAAAAA", {"a1@alpha.com", "a2@alpha.com", "a3@alpha.com"});
  EXPECT_EQ(must(release_foreign_crm_company_domains(store(), "hubspot")), 0u);
  {
    testing::ScopedEnv env;
    env.set("PARVIX_CRM_FOREIGN_DOMAIN_RELEASE", "0");
    EXPECT_EQ(must(release_foreign_crm_company_domains(store(), "salesforce")), 0u);
  }
  EXPECT_EQ(domains(a), R"(["beta.com"])");
  EXPECT_EQ(must(release_foreign_crm_company_domains(store(), "salesforce")), 1u);
  // The released domain feeds the tag clean-up.
  auto deal = *scalar<std::int64_t>("SELECT mapped_project_id FROM external_records WHERE source_object = 'deal'");
  auto t = tag(mail({.from = "b@beta.com"}), deal, "domain_filing_auto");
  EXPECT_EQ(must(remove_unsupported_filing_tags(store())), (FilingTagRemovals{1, 0}));
  EXPECT_FALSE(tagged(t));
}

}  // namespace
}  // namespace parvix::store
