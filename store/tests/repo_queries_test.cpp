// Domain filing queries, documents, open topics, the health probe and handle copies.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/repo_queries.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class RepoQueries : public StoreFixture {
 protected:
  std::int64_t mail(std::string_view id, std::string_view source_kind, std::optional<std::string> from,
                    std::vector<std::string> to = {}) {
    CanonicalEmailUpsert m;
    m.source_kind = std::string(source_kind);
    m.source_message_id = std::string(id);
    m.from_email = std::move(from);
    auto mail_id = must(upsert_canonical_email(store(), m));
    for (const auto& address : to)
      exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', ?)", mail_id, address);
    return mail_id;
  }
  std::int64_t project(std::string_view code, std::optional<std::int64_t> company_id) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, company_id, created_at, updated_at) "
         "VALUES ('p', ?, 'Active', 'Deal', '[]', ?, 1, 1)",
         code, company_id);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE code = ?", code);
  }
  std::int64_t company(std::string_view name) {
    exec("INSERT INTO companies (name, type, status, created_at, updated_at) VALUES (?, '\"Customer\"', 'active', 1, 1)",
         name);
    return *scalar<std::int64_t>("SELECT id FROM companies WHERE name = ?", name);
  }
  void tag(std::int64_t mail_id, std::int64_t project_id) {
    exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (?, ?, 1)", mail_id, project_id);
  }
};

TEST(FilingNorm, TrimsDotsAndLowersAsciiOnly) {
  EXPECT_EQ(filing_rules::norm("  Acme.COM.. "), "acme.com");
  EXPECT_EQ(filing_rules::norm(".."), "");
  EXPECT_EQ(filing_rules::norm("ÄCME.de"), "Äcme.de");
}

TEST_F(RepoQueries, CompanyNamesInChunks) {
  auto a = company("Acme");
  auto b = company("Beta");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 1001; ++i) ids.push_back(100'000 + i);
  ids[3] = a;
  ids[1000] = b;
  auto names = must(company_names(store(), ids));
  EXPECT_EQ(names, (std::vector<std::pair<std::int64_t, std::string>>{{a, "Acme"}, {b, "Beta"}}));
  EXPECT_TRUE(must(company_names(store(), {})).empty());
}

TEST_F(RepoQueries, CrmLoggedPartnerCompanies) {
  auto acme = company("Acme");
  auto beta = company("Beta");
  auto with_company = project("p1", acme);
  auto other = project("p2", beta);
  auto without_company = project("p3", std::nullopt);
  tag(mail("s1", "HubSpot", "Ann@Acme.Test", {" bob@Partner.Test. ", "nobody", "x@"}), with_company);
  tag(mail("s2", "salesforce", "ann@acme.test"), other);
  tag(mail("s3", "salesforce", "zed@zeta.test"), without_company);
  tag(mail("g1", "gmail", "gina@gmail-only.test"), with_company);
  auto map = must(crm_logged_partner_companies(store()));
  EXPECT_EQ(map, (std::map<std::string, std::set<std::int64_t>>{{"acme.test", {acme, beta}},
                                                                 {"partner.test", {acme}}}));
}

TEST_F(RepoQueries, OverselectiveDomains) {
  EXPECT_TRUE(must(overselective_domains(store(), 0.0, 0)).empty()) << "no mail at all";
  // 100 ordinary mails: 51 with big.test (sender or recipient, once per mail), 50 with half.test.
  for (int i = 0; i < 100; ++i) {
    std::vector<std::string> to;
    if (i < 50) to.push_back("x@Half.Test");
    if (i == 0) to.push_back("y@big.test");
    mail(fmt::format("m{}", i), "gmail", i < 51 ? "a@big.test" : "a@small.test", to);
  }
  mail("crm", "salesforce", "a@big.test");
  mail("cal", "gmail", "a@big.test");
  exec("UPDATE emails SET is_calendar_invite = 1 WHERE source_message_id = 'cal'");
  mail("dup", "gmail", "a@big.test");
  exec("UPDATE emails SET processing_status = 'skipped_duplicate' WHERE source_message_id = 'dup'");
  exec("INSERT INTO emails (source_kind, source_message_id, direction, from_email, created_at, updated_at) "
       "VALUES ('gmail', 'nullstatus', 'incoming', 'a@big.test', 1, 1)");
  exec("UPDATE emails SET processing_status = NULL WHERE source_message_id = 'nullstatus'");

  auto over = must(overselective_domains(store(), 0.5, 100));
  EXPECT_EQ(over, (std::map<std::string, double>{{"big.test", 0.51}}));
  EXPECT_TRUE(must(overselective_domains(store(), 0.5, 102)).empty());
  EXPECT_EQ(must(overselective_domains(store(), 0.49, 0)).count("half.test"), 1u);
}

TEST_F(RepoQueries, DocumentsAreInsertedOnce) {
  DocumentInsert d{"doc1", "note", "local", "x", 5, std::nullopt, std::nullopt, core::json::Value::parse(R"({"a":1})")};
  must(upsert_document(store(), d));
  d.doc_type = "changed";
  d.metadata = core::json::Value::parse(R"({"k":"v"})");
  must(upsert_document(store(), d));
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 'doc1' AND doc_type = 'note' "
                  "AND metadata_json IS NULL AND content_ref_json = '{\"a\":1}' AND created_at = 1767225600"),
            1);
}

TEST_F(RepoQueries, OpenTopicsOfAProject) {
  auto p = project("p1", std::nullopt);
  auto now = clock_.unix_seconds();
  auto issue = [&](std::string_view id, std::optional<std::string> status, std::string topic, std::int64_t ts,
                   bool automatic) {
    auto m = mail(id, "gmail", "a@x.test");
    exec("UPDATE emails SET effective_ts = ? WHERE id = ?", ts, m);
    tag(m, p);
    if (automatic)
      exec("INSERT INTO email_features (email_id, is_auto, thread_key, computed_at) VALUES (?, 1, 'k', 1)", m);
    exec("INSERT INTO graph_b_issues (email_id, issue_text, status, canonical_topic, created_at) VALUES (?, 'i', ?, ?, 1)",
         m, status, topic);
  };
  issue("a", std::nullopt, "pricing", now - 10, false);
  issue("b", "open", "pricing", now - 10, false);
  issue("c", "resolved", "legal", now - 10, false);
  issue("d", "open", "old", now - 15'552'001, false);
  issue("e", "open", "auto", now - 10, true);
  issue("f", "open", "edge", now - 15'552'000, false);
  auto topics = must(list_open_canonical_topics_for_project(store(), p));
  std::sort(topics.begin(), topics.end());
  EXPECT_EQ(topics, (std::vector<std::string>{"edge", "pricing"}));
}

TEST_F(RepoQueries, HealthCheckAndSharedHandleCopies) {
  must(health_check(store()));
  auto copy = store();
  EXPECT_EQ(copy.pool(), store().pool());
  EXPECT_EQ(&copy.prompt_schema_once(), &store().prompt_schema_once());
  must(health_check(copy));
}

}  // namespace
}  // namespace parvix::store
