// Imported CRM records: re-imports, mapping links, deal and matter resolution,
// closed deals and uploads per opportunity.
#include <gtest/gtest.h>

#include "parvix/store/repo_crm_records.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;
using repo_test::StoreFixture;

class RepoCrmRecords : public StoreFixture {
 protected:
  std::int64_t project(std::string_view name, std::optional<std::string> external_source = std::nullopt) {
    exec("INSERT INTO projects (name, code, status, project_type, external_source, created_at, updated_at) "
         "VALUES (?, ?, 'active', 'Deal', ?, 1, 1)",
         name, std::string("c-") + std::string(name), external_source);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM projects");
  }
  ExternalRecord deal(std::string system, std::string id, std::optional<std::string> name,
                      std::optional<std::string> account, std::int64_t updated) {
    ExternalRecord r;
    r.source_system = std::move(system);
    r.source_object = "deal";
    r.source_id = std::move(id);
    r.display_name = std::move(name);
    r.associated_company_source_id = account ? std::optional<std::string>("acc-" + *account) : std::nullopt;
    r.associated_company_name = std::move(account);
    r.last_seen_at = r.created_at = r.updated_at = updated;
    return r;
  }
  std::int64_t store_deal(std::string system, std::string id, std::optional<std::string> name,
                          std::optional<std::string> account, std::int64_t updated,
                          std::optional<std::int64_t> mapped = std::nullopt) {
    auto r = deal(std::move(system), std::move(id), std::move(name), std::move(account), updated);
    r.mapped_project_id = mapped;
    return must(upsert_external_record(store(), r));
  }
  static std::vector<std::string> ids(const std::vector<core::ResolvedSalesforceDeal>& deals) {
    std::vector<std::string> out;
    for (const auto& d : deals) out.push_back(d.opportunity_id);
    return out;
  }
};

TEST_F(RepoCrmRecords, ReimportKeepsIdentityAndLinks) {
  auto p = project("Acme deal");
  auto first = deal("salesforce", "006A", "Acme", "Acme Inc", 100);
  first.stage = "Prospecting";
  first.amount = 1000;
  first.forecast_category = "Pipeline";
  auto id = must(upsert_external_record(store(), first));
  must_ok(update_external_record_project_mapping(store(), id, p));

  auto again = deal("salesforce", "006A", "Acme", "Acme Inc", 200);
  again.stage = "Negotiation";
  again.amount = 2500.5;
  again.created_at = 200;
  again.mapped_project_id = std::nullopt;  // an import never touches the links
  EXPECT_EQ(must(upsert_external_record(store(), again)), id);

  auto got = must(get_external_record_by_source(store(), "salesforce", "deal", "006A"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, id);
  EXPECT_EQ(got->created_at, 100);
  EXPECT_EQ(got->mapped_project_id, p);
  EXPECT_EQ(got->stage, "Negotiation");
  EXPECT_EQ(got->amount, 2500.5);
  EXPECT_EQ(got->last_seen_at, 200);
  EXPECT_EQ(got->updated_at, 200);
  EXPECT_EQ(got->forecast_category, std::nullopt);
  EXPECT_EQ(must(get_mapped_project_id_for_external(store(), "salesforce", "deal", "006A")), p);
  EXPECT_EQ(must(get_external_deal_for_project(store(), p))->id, id);

  clock_.set_unix_seconds(5000);
  must_ok(update_external_record_project_mapping(store(), id, std::nullopt));
  must_ok(update_external_record_project_mapping(store(), 9999, p));  // no such record
  EXPECT_EQ(must(get_mapped_project_id_for_external(store(), "salesforce", "deal", "006A")), std::nullopt);
  EXPECT_EQ(must(get_mapped_project_id_for_external(store(), "salesforce", "deal", "nope")), std::nullopt);
  EXPECT_FALSE(must(get_external_deal_for_project(store(), p)));
  EXPECT_EQ(must(get_external_record_by_source(store(), "salesforce", "deal", "006A"))->updated_at, 5000);

  exec("INSERT INTO companies (name, type, created_at, updated_at) VALUES ('Acme Inc', 'customer', 1, 1)");
  auto company = *scalar<std::int64_t>("SELECT MAX(id) FROM companies");
  must_ok(update_external_record_company_mapping(store(), id, company));
  EXPECT_EQ(must(get_external_record_by_source(store(), "salesforce", "deal", "006A"))->mapped_company_id, company);
}

TEST_F(RepoCrmRecords, LatestDealOfAProjectAndItsCrmLink) {
  auto p = project("Two deals");
  store_deal("salesforce", "006OLD", "Old", std::nullopt, 100, p);
  auto newer = store_deal("salesforce", "006NEW", "New", std::nullopt, 300, p);
  store_deal("clio", "M1", "Matter", std::nullopt, 900, p);
  EXPECT_EQ(must(get_external_deal_for_project(store(), p))->id, newer);
  EXPECT_EQ(must(get_crm_deal_link_for_project(store(), p)),
            (std::pair<std::string, std::string>{"salesforce", "006NEW"}));

  store_deal("hubspot", "H1", "Tie", std::nullopt, 300, p);  // same time, higher id
  EXPECT_EQ(must(get_crm_deal_link_for_project(store(), p)), (std::pair<std::string, std::string>{"hubspot", "H1"}));
  EXPECT_EQ(must(get_external_deal_for_project(store(), p))->id, newer);  // Salesforce only
  EXPECT_FALSE(must(get_crm_deal_link_for_project(store(), p + 1)));
}

TEST_F(RepoCrmRecords, LateColumnsReadLenientlyAndListingPages) {
  for (int i = 0; i < 5; ++i) store_deal("salesforce", "d" + std::to_string(i), "n", std::nullopt, 100 + i);
  store_deal("hubspot", "h", "n", std::nullopt, 500);
  exec("UPDATE external_records SET probability = 'high', deal_type = X'00ff', next_step = 'Call' WHERE source_id = 'd3'");
  exec("UPDATE external_records SET source_object = 'account' WHERE source_id = 'd0'");

  auto page = must(list_external_records(store(), "salesforce", std::string("deal"), 2, 1));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].source_id, "d3");
  EXPECT_EQ(page[0].probability, std::nullopt);
  EXPECT_EQ(page[0].deal_type, std::nullopt);
  EXPECT_EQ(page[0].next_step, "Call");
  EXPECT_EQ(page[1].source_id, "d2");
  EXPECT_EQ(must(list_external_records(store(), "salesforce", std::nullopt, 50, 0)).size(), 5u);

  // A row whose required columns do not read is left out; the others still list.
  exec("UPDATE external_records SET last_seen_at = 'yesterday' WHERE source_id = 'd1'");
  auto rest = must(list_external_records(store(), "salesforce", std::string("deal"), 50, 0));
  std::vector<std::string> ids;
  for (const auto& r : rest) ids.push_back(r.source_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d4", "d3", "d2"}));
  EXPECT_FALSE(get_external_record_by_source(store(), "salesforce", "deal", "d1"));
}

TEST(ExternalRecordJson, KeysInFieldOrderAndNumbersForAmounts) {
  ExternalRecord r;
  r.id = 3;
  r.source_system = "salesforce";
  r.source_object = "deal";
  r.source_id = "006A";
  r.amount = 1200;
  r.probability = 12.5;
  r.mapped_project_id = 4;
  r.last_seen_at = r.created_at = r.updated_at = 9;
  auto text = core::json::to_compact(r);
  EXPECT_EQ(text,
            R"({"id":3,"source_system":"salesforce","source_object":"deal","source_id":"006A","display_name":null,)"
            R"("status":null,"stage":null,"amount":1200.0,"close_date":null,"owner_id":null,"owner_name":null,)"
            R"("associated_company_source_id":null,"associated_company_name":null,"raw_json":null,)"
            R"("mapped_company_id":null,"mapped_project_id":4,"source_last_modified_at":null,"last_seen_at":9,)"
            R"("created_at":9,"updated_at":9,"forecast_category":null,"probability":12.5,"deal_type":null,)"
            R"("next_step":null})");
  EXPECT_EQ(core::json::from_text<ExternalRecord>(text).value(), r);
}

TEST_F(RepoCrmRecords, ResolveTrimsAndPrefersTheExactId) {
  auto p = project("Mapped");
  store_deal("salesforce", "Acme", "Old exact", std::nullopt, 100, p);
  store_deal("salesforce", "006X", "Acme Corp renewal", std::nullopt, 900);
  store_deal("hubspot", "Acme", "Other system", std::nullopt, 999);

  auto got = must(resolve_salesforce_deal(store(), " Acme "));
  ASSERT_TRUE(got);
  core::ResolvedSalesforceDeal expected{"Acme", "Old exact", std::nullopt, std::nullopt, p, "Mapped"};
  EXPECT_EQ(*got, expected);

  auto by_name = must(resolve_crm_deal(store(), "salesforce", "\tcorp "));
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->opportunity_id, "006X");
  EXPECT_EQ(by_name->mapped_project_id, std::nullopt);
  EXPECT_EQ(core::json::to_compact(*by_name),
            R"({"opportunity_id":"006X","opportunity_name":"Acme Corp renewal","account_id":null,)"
            R"("account_name":null,"mapped_project_id":null,"mapped_project_name":null})");
  EXPECT_FALSE(must(resolve_crm_deal(store(), "salesforce", "acme x")));
  EXPECT_FALSE(must(resolve_crm_deal(store(), "salesforce", "  ")));
  EXPECT_TRUE(must(search_crm_deals(store(), "salesforce", " ", 10)).empty());
  // The id comparison keeps letter case; the name patterns do not.
  EXPECT_EQ(must(resolve_crm_deal(store(), "salesforce", "ACME"))->opportunity_id, "006X");
}

TEST_F(RepoCrmRecords, SearchRanksIdThenNamePrefixThenAccountPrefix) {
  store_deal("salesforce", "d-contains", "Big Globex deal", "Initech", 900);
  store_deal("salesforce", "d-account", "Renewal", "Globex Ltd", 500);
  store_deal("salesforce", "d-name", "Globex expansion", std::nullopt, 100);
  store_deal("salesforce", "globex", "Unrelated", std::nullopt, 50);
  store_deal("salesforce", "d-none", "Nothing here", "Acme", 1000);
  EXPECT_EQ(ids(must(search_crm_deals(store(), "salesforce", "globex", 10))),
            (std::vector<std::string>{"globex", "d-name", "d-account", "d-contains"}));
  EXPECT_EQ(ids(must(search_crm_deals(store(), "salesforce", "GLOBEX", 2))),
            (std::vector<std::string>{"d-name", "d-account"}));
  EXPECT_TRUE(must(search_crm_deals(store(), "hubspot", "globex", 10)).empty());
}

TEST_F(RepoCrmRecords, ClioMatterWithAndWithoutItsClient) {
  auto p = project("Smith v Jones");
  exec("INSERT INTO companies (name, type, created_at, updated_at) VALUES ('Smith LLC', 'customer', 1, 1)");
  auto company = *scalar<std::int64_t>("SELECT MAX(id) FROM companies");
  ExternalRecord matter = deal("clio", "M-100", "Smith v Jones", "Smith", 100);
  matter.source_object = "matter";
  matter.status = "open";
  matter.stage = "Discovery";
  matter.mapped_project_id = p;
  must(upsert_external_record(store(), matter));
  ExternalRecord client = deal("clio", "acc-Smith", "Smith", std::nullopt, 100);
  client.source_object = "client";
  client.mapped_company_id = company;
  must(upsert_external_record(store(), client));
  ExternalRecord orphan = deal("clio", "M-200", "Doe estate", "Doe", 50);
  orphan.source_object = "matter";
  must(upsert_external_record(store(), orphan));

  // The id comparison keeps letter case, and no name contains "m-100".
  EXPECT_FALSE(must(resolve_clio_matter(store(), "m-100 ")));
  auto got = must(resolve_clio_matter(store(), "M-100"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ResolvedClioMatter{"M-100", "Smith v Jones", "open", "Discovery", "acc-Smith", "Smith", p,
                                      "Smith v Jones", company, "Smith LLC"}));
  got = must(resolve_clio_matter(store(), "doe"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ResolvedClioMatter{"M-200", "Doe estate", std::nullopt, std::nullopt, "acc-Doe", "Doe",
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(must(resolve_clio_matter(store(), "")));
}

TEST_F(RepoCrmRecords, ClosedDealProjectsJoinThroughTheExternalKey) {
  auto won = project("Won", "salesforce:deal:006W");
  auto capital_system = project("Lost", "hubspot:deal:H2");
  project("Key", "Salesforce:deal:006K");
  project("Open", "salesforce:deal:006O");
  project("None", "salesforce:deal:006N");
  auto w = deal("salesforce", "006W", "w", std::nullopt, 1);
  w.status = "Closed_Won";
  must(upsert_external_record(store(), w));
  auto l = deal("HubSpot", "H2", "l", std::nullopt, 1);
  l.status = "closed_lost";
  must(upsert_external_record(store(), l));
  auto k = deal("salesforce", "006K", "k", std::nullopt, 1);
  k.status = "closed";
  must(upsert_external_record(store(), k));
  auto o = deal("salesforce", "006O", "o", std::nullopt, 1);
  o.status = "open, not closed";
  must(upsert_external_record(store(), o));
  must(upsert_external_record(store(), deal("salesforce", "006N", "n", std::nullopt, 1)));
  EXPECT_EQ(must(crm_closed_deal_project_ids(store())), (std::set<std::int64_t>{won, capital_system}));
}

TEST_F(RepoCrmRecords, UploadsPerOpportunityCountUploadedFilings) {
  auto opp = project("Opp", "salesforce:deal:006U");
  auto odd = project("Odd", "Salesforce:deal:006Z");
  auto other = project("Other", "hubspot:deal:H1");
  int mail = 0;
  auto filing = [&](std::int64_t project_id, std::string_view status, std::string_view connector = "salesforce") {
    exec("INSERT INTO email_filing_log (connector_id, email_id, project_id, status, created_at) "
         "VALUES (?, ?, ?, ?, 1)",
         connector, ++mail, project_id, status);
  };
  filing(opp, "uploaded");
  filing(opp, "uploaded");
  filing(opp, "uploaded");
  filing(opp, "failed");
  filing(odd, "uploaded");
  filing(other, "uploaded");
  filing(other, "uploaded", "hubspot");
  EXPECT_EQ(must(uploads_per_opportunity(store())), (std::map<std::string, std::int64_t>{{"006U", 3}}));
}

}  // namespace
}  // namespace parvix::store
