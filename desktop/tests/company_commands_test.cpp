// The company commands through the dispatcher on a real store: the paged
// search over names and registrable domains, create with its read-back and
// stored forms, update and archive without a row check, the details, the
// issues of mail filed to a company's projects and the sender domains.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;
using oj = nlohmann::ordered_json;

class CompanyCommands : public WorkspaceFixture {
 protected:
  std::int64_t company(std::string_view name, std::int64_t created_at,
                       std::optional<std::string> registrable_domain = std::nullopt,
                       std::string_view status = "active", std::string_view type = "\"Customer\"") {
    exec("INSERT INTO companies (name, domains, type, status, created_at, updated_at, registrable_domain) "
         "VALUES (?, '[]', ?, ?, ?, ?, ?)",
         name, type, status, created_at, created_at, registrable_domain);
    return *scalar<std::int64_t>("SELECT max(id) FROM companies");
  }

  std::int64_t person(std::string_view email, std::optional<std::int64_t> company_id) {
    exec("INSERT INTO people (name, email, company_id, created_at, updated_at) VALUES (?, ?, ?, 1, 1)", email, email,
         company_id);
    return *scalar<std::int64_t>("SELECT max(id) FROM people");
  }

  std::vector<std::string> names(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    std::vector<std::string> out;
    if (a.ok)
      for (const auto& c : a.value()) out.push_back(c["name"]);
    return out;
  }
  std::vector<std::string> listed(nj args = nj::object()) { return names(call("list_companies", std::move(args))); }

  // Every column of every company, to show that nothing changed.
  std::string companies_table() {
    return scalar<std::string>(
               "SELECT group_concat(id || '|' || name || '|' || coalesce(description, 'NULL') || '|' || "
               "coalesce(domains, 'NULL') || '|' || type || '|' || status || '|' || "
               "coalesce(external_source, 'NULL') || '|' || created_at || '|' || updated_at, char(10)) "
               "FROM (SELECT * FROM companies ORDER BY id)")
        .value_or("");
  }

  oj company_arg(std::int64_t id, std::string_view name, oj type = "Customer") {
    return oj{{"id", id},
              {"name", name},
              {"description", "Makes widgets"},
              {"domains", {"acme.com", "acme.io"}},
              {"type", std::move(type)},
              {"status", "active"},
              {"external_source", nullptr},
              {"created_at", 0},
              {"updated_at", 0}};
  }
};

TEST_F(CompanyCommands, ListSearchesNamesAndDomainsNewestFirstWithArchivedOnes) {
  company("ACME Corp", 10);
  company("Widgets Ltd", 20, "acmewidgets.com");
  company("Old Acme Partner", 30, std::nullopt, "archived");
  company("Globex", 40, "globex.com");

  EXPECT_EQ(listed(), (std::vector<std::string>{"Globex", "Old Acme Partner", "Widgets Ltd", "ACME Corp"}));
  EXPECT_EQ(listed({{"search", "acme"}}),
            (std::vector<std::string>{"Old Acme Partner", "Widgets Ltd", "ACME Corp"}));
  EXPECT_EQ(listed({{"search", "GLOBEX.COM"}}), (std::vector<std::string>{"Globex"}));
  EXPECT_EQ(listed({{"search", "%"}}).size(), 4u);
  EXPECT_EQ(listed({{"search", "w_dgets"}}), (std::vector<std::string>{"Widgets Ltd"}));  // _ is a wildcard
  EXPECT_EQ(listed({{"search", nullptr}}).size(), 4u);
  EXPECT_EQ(listed({{"search", ""}}).size(), 4u);
  EXPECT_EQ(listed({{"search", "o'; DROP TABLE companies; --"}}), std::vector<std::string>{});
  EXPECT_EQ(listed({{"limit", 2}, {"offset", 1}}), (std::vector<std::string>{"Old Acme Partner", "Widgets Ltd"}));
  EXPECT_TRUE(listed({{"limit", 0}}).empty());
  EXPECT_TRUE(listed({{"offset", 4}}).empty());

  for (const nj& bad : {nj(-1), nj(1.5), nj(4294967296), nj("10")})
    EXPECT_TRUE(call("list_companies", {{"limit", bad}}).error().starts_with("invalid args `limit`")) << bad;

  // One golden row: `company_type` is the stored text, quotes and all.
  auto rows = oj::parse(call("list_companies", {{"search", "Widgets"}}).text);
  EXPECT_EQ(rows[0].dump(), R"({"id":2,"name":"Widgets Ltd","registrable_domain":"acmewidgets.com",)"
                            R"("company_type":"\"Customer\"","status":"active","website_url":null,)"
                            R"("legal_name":null,"created_at":20})");
}

TEST_F(CompanyCommands, ListWithoutArgumentsAnswersTheHundredNewest) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101) "
       "INSERT INTO companies (name, domains, type, status, created_at, updated_at) "
       "SELECT 'Company ' || i, '[]', '\"Customer\"', 'active', 1000 + i, 1000 + i FROM n");
  auto all = listed();
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front(), "Company 101");
  EXPECT_EQ(all.back(), "Company 2");
}

TEST_F(CompanyCommands, CreateStampsTheTimesAndAnswersTheStoredCompany) {
  auto a = call("create_company", {{"company", company_arg(0, "Reseller Co", {{"Other", "Reseller"}})}});
  ASSERT_TRUE(a.ok) << a.text;
  auto id = *scalar<std::int64_t>("SELECT id FROM companies WHERE name = 'Reseller Co'");
  EXPECT_EQ(oj::parse(a.text).dump(),
            R"({"id":)" + std::to_string(id) +
                R"(,"name":"Reseller Co","description":"Makes widgets","domains":["acme.com","acme.io"],)"
                R"("type":{"Other":"Reseller"},"status":"active","external_source":null,"created_at":)" +
                std::to_string(now()) + R"(,"updated_at":)" + std::to_string(now()) + "}");
  EXPECT_EQ(scalar<std::string>("SELECT type FROM companies WHERE id = ?", id), R"({"Other":"Reseller"})");
  EXPECT_EQ(scalar<std::string>("SELECT domains FROM companies WHERE id = ?", id), R"(["acme.com","acme.io"])");
  EXPECT_EQ(call("list_companies").value()[0]["company_type"], R"({"Other":"Reseller"})");

  // A plain type is stored as its JSON string; the id sent is not used.
  auto b = call("create_company", {{"company", company_arg(id, "Vendor Co", "Vendor")}});
  ASSERT_TRUE(b.ok) << b.text;
  EXPECT_NE(b.value()["id"], id);
  EXPECT_EQ(scalar<std::string>("SELECT type FROM companies WHERE name = 'Vendor Co'"), "\"Vendor\"");
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_domains"), 0);  // the domains live only in the column

  // Records the window cannot send.
  EXPECT_TRUE(call("create_company", {{"company", company_arg(0, "X", "Partner")}})
                  .error()
                  .starts_with("invalid args `company`"));
  EXPECT_TRUE(call("create_company", {{"company", company_arg(0, "X", {{"Other", nullptr}})}})
                  .error()
                  .starts_with("invalid args `company`"));
  auto twice = call_text("create_company",
                         R"({"company":{"id":0,"name":"A","name":"B","domains":[],"type":"Customer",)"
                         R"("status":"active","created_at":0,"updated_at":0}})");
  EXPECT_NE(twice.text.find("duplicate field `name`"), std::string::npos) << twice.text;
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 2);
}

TEST_F(CompanyCommands, UpdateAndArchiveOfUnknownIdsSucceedWithoutChangingRows) {
  auto id = company("Acme", 10, "acme.com", "archived");
  exec("UPDATE companies SET description = 'Old', external_source = 'salesforce:company:1' WHERE id = ?", id);
  auto before = companies_table();
  clock_.advance(std::chrono::seconds(30));

  auto a = call("update_company", {{"company", company_arg(999, "Ghost")}});
  ASSERT_TRUE(a.ok) << a.text;
  auto sent = company_arg(999, "Ghost");
  sent["updated_at"] = now();
  EXPECT_EQ(oj::parse(a.text), sent);
  EXPECT_EQ(call("archive_company", {{"companyId", 999}}).text, "null");
  EXPECT_EQ(companies_table(), before);

  // A known id: every editable column is written, a null description clears
  // the stored one, and the status sent brings an archived company back.
  auto known = company_arg(id, "Acme Inc", {{"Other", "Partner"}});
  known["description"] = nullptr;
  known["external_source"] = "hubspot:company:9";
  known["created_at"] = 1;
  a = call("update_company", {{"company", known}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["external_source"], "hubspot:company:9");  // answered as sent, not read back
  EXPECT_EQ(companies_table(), std::to_string(id) +
                                   R"(|Acme Inc|NULL|["acme.com","acme.io"]|{"Other":"Partner"}|active|)"
                                   "salesforce:company:1|10|" +
                                   std::to_string(now()));

  clock_.advance(std::chrono::seconds(5));
  EXPECT_EQ(call("archive_company", {{"companyId", id}}).text, "null");
  EXPECT_EQ(scalar<std::string>("SELECT status FROM companies WHERE id = ?", id), "archived");
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM companies WHERE id = ?", id), now());
  auto rows = call("list_companies").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "archived");
}

TEST_F(CompanyCommands, DetailsCountTheMailOfTheCompanysPeople) {
  auto acme = company("Acme", 10, "acme.com");
  auto empty = company("Empty", 20);
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, 'acme.io', 1), (?, 'acme.com', 1)",
       acme, acme);
  person("ann@acme.com", acme);
  person("bob@acme.com", acme);
  person("eve@other.com", std::nullopt);
  auto in = email("in-1", "incoming", "ann@acme.com");
  auto out = email("out-1", "outgoing", "me@mine.com");
  exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', 'bob@acme.com'), "
       "(?, 'cc', 'ann@acme.com')",
       out, out);
  exec("UPDATE emails SET received_at = 200 WHERE id = ?", out);
  email("other-1", "incoming", "eve@other.com");

  auto a = call("get_company_details", {{"id", acme}});
  ASSERT_TRUE(a.ok) << a.text;
  auto v = oj::parse(a.text);
  EXPECT_EQ(v["company"]["name"], "Acme");
  EXPECT_EQ(v["domains"], (oj{"acme.com", "acme.io"}));
  EXPECT_EQ(v["summary"].dump(),
            R"({"total_touchpoints":2,"inbound_touchpoints":1,"outbound_touchpoints":1,"last_touch_at":200})");
  ASSERT_EQ(v["touchpoints"].size(), 2u);
  EXPECT_EQ(v["touchpoints"][0]["email_id"], out);
  EXPECT_EQ(v["touchpoints"][1]["email_id"], in);

  v = oj::parse(call("get_company_details", {{"id", empty}}).text);
  EXPECT_EQ(v["summary"].dump(),
            R"({"total_touchpoints":0,"inbound_touchpoints":0,"outbound_touchpoints":0,"last_touch_at":null})");
  EXPECT_TRUE(v["touchpoints"].empty());
  EXPECT_TRUE(v["domains"].empty());

  auto missing = call("get_company_details", {{"id", 999}});
  EXPECT_TRUE(missing.error().starts_with("Failed to get company details: Database error: ")) << missing.text;
}

TEST_F(CompanyCommands, IssuesOfMailFiledToTheCompanysProjects) {
  auto acme = company("Acme", 10);
  auto globex = company("Globex", 20);
  auto deal = project("Acme renewal");
  auto second = project("Acme expansion");
  auto foreign = project("Globex pilot");
  exec("UPDATE projects SET company_id = ? WHERE id IN (?, ?)", acme, deal, second);
  exec("UPDATE projects SET company_id = ? WHERE id = ?", globex, foreign);
  auto shared = email("in-1");
  auto lone = email("in-2");
  auto elsewhere = email("in-3");
  tag(shared, deal);
  tag(shared, second);
  tag(lone, second);
  tag(elsewhere, foreign);
  auto old_open = issue(shared, "Budget risk", 1'000);  // no age limit
  auto calendared = issue(lone, "Legal review", 3'000, "calendared");
  auto newest = issue(shared, "Pricing pushback", 5'000);
  issue(shared, "Dismissed one", 6'000, "dismissed");
  issue(lone, "Resolved one", 7'000, "resolved");
  issue(elsewhere, "Globex issue", 8'000);

  auto a = call("list_company_issues", {{"companyId", acme}});
  ASSERT_TRUE(a.ok) << a.text;
  auto v = oj::parse(a.text);
  std::vector<std::string> ids;
  for (const auto& t : v) ids.push_back(t["id"]);
  // A mail tagged to two of the company's projects gives its issues once.
  EXPECT_EQ(ids, (std::vector<std::string>{"issue:" + std::to_string(newest), "issue:" + std::to_string(calendared),
                                           "issue:" + std::to_string(old_open)}));
  EXPECT_EQ(v[1].dump(), R"({"id":"issue:)" + std::to_string(calendared) + R"(","email_id":)" +
                             std::to_string(lone) +
                             R"(,"email_subject":"Subject in-2","task_type":"issue","title":"Legal review",)"
                             R"("description":null,"friendly_description":null,"owner":null,"deadline":null,)"
                             R"("severity":"high","status":"calendared","confidence":null,"created_at":3000})");
  EXPECT_EQ(call("list_company_issues", {{"companyId", 999}}).text, "[]");
}

TEST_F(CompanyCommands, SenderDomainsAreLowerCasedAndListedOnce) {
  email("m1", "incoming", "ann@ACME.com");
  email("m2", "incoming", "bob@acme.com");
  email("m3", "incoming", "odd@b@c.com");
  email("m4", "incoming", "no-at-sign");
  email("m5", "outgoing", "Me@Zeta.org");
  exec("INSERT INTO emails (source_kind, source_message_id, direction, created_at, updated_at) "
       "VALUES ('gmail', 'm6', 'incoming', 1, 1)");
  EXPECT_EQ(call("list_sender_domains").value(), (nj{"acme.com", "b@c.com", "zeta.org"}));
}

TEST_F(CompanyCommands, WithoutMailThereAreNoSenderDomains) {
  EXPECT_EQ(call("list_sender_domains").text, "[]");
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
