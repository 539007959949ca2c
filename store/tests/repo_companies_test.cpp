// Company rows and the CRM domain claim.
#include <gtest/gtest.h>

#include "parvix/store/repo_companies.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class RepoCompanies : public StoreFixture {
 protected:
  std::int64_t company(std::string name, std::optional<std::string> external_source,
                       std::optional<std::string> registrable_domain = std::nullopt) {
    core::Company c;
    c.name = std::move(name);
    c.type = core::CompanyType::plain(core::CompanyType::Kind::Customer);
    c.status = "active";
    c.external_source = std::move(external_source);
    auto id = must(create_company(store(), c));
    if (registrable_domain) exec("UPDATE companies SET registrable_domain = ? WHERE id = ?", *registrable_domain, id);
    return id;
  }
  std::optional<std::string> primary_domain(std::int64_t id) {
    return scalar<std::optional<std::string>>("SELECT registrable_domain FROM companies WHERE id = ?", id).value();
  }
  std::optional<std::int64_t> owner(std::string_view domain) {
    return scalar<std::int64_t>("SELECT company_id FROM company_domains WHERE domain = ?", domain);
  }
};

TEST_F(RepoCompanies, StoredFormsReadBack) {
  core::Company c;
  c.name = "Acme";
  c.domains = {"acme.test"};
  c.type = core::CompanyType::plain(core::CompanyType::Kind::Customer);
  c.status = "active";
  c.created_at = 5;
  c.updated_at = 6;
  auto id = must(create_company(store(), c));
  EXPECT_EQ(scalar<std::string>("SELECT domains FROM companies WHERE id = ?", id), std::string(R"(["acme.test"])"));
  EXPECT_EQ(scalar<std::string>("SELECT type FROM companies WHERE id = ?", id), std::string("\"Customer\""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_domains"), 0);

  core::Company other = c;
  other.name = "Quote";
  other.type = core::CompanyType::make_other("say \"x\"");
  other.external_source = "salesforce:company:001";
  auto other_id = must(create_company(store(), other));
  auto found = must(get_company_by_external_source(store(), "salesforce:company:001"));
  ASSERT_TRUE(found);
  other.id = other_id;
  EXPECT_EQ(*found, other);
  c.id = id;
  EXPECT_EQ(must(list_companies(store())), (std::vector<core::Company>{c, other}));
}

TEST_F(RepoCompanies, LenientColumnsAndTheArchivedFilter) {
  exec("INSERT INTO companies (name, domains, type, status, created_at, updated_at) VALUES "
       "('b', '', 'Customer', 'active', 1, 1), ('a', 'not json', '\"Vendor\"', 'Archived', 1, 1), "
       "('c', '[\"x\"]', '\"Vendor\"', 'archived', 1, 1), ('Acme', NULL, 'customer', 'active', 1, 1)");
  auto list = must(list_companies(store()));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Acme");
  EXPECT_TRUE(list[0].domains.empty());
  list.erase(list.begin());
  EXPECT_EQ(list[0].name, "a");
  EXPECT_TRUE(list[0].domains.empty());
  EXPECT_EQ(list[0].type, core::CompanyType::plain(core::CompanyType::Kind::Vendor));
  EXPECT_EQ(list[1].type, core::CompanyType::make_other("unknown"));
  EXPECT_TRUE(list[1].domains.empty());
}

TEST_F(RepoCompanies, ClaimOfAFreeDomain) {
  auto crm = company("CRM", "salesforce:company:1");
  EXPECT_FALSE(must(attach_crm_company_domain(store(), crm, "   ")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM company_domains"), 0);
  EXPECT_FALSE(must(attach_crm_company_domain(store(), crm, "  Acme.TEST ")));
  EXPECT_EQ(owner("acme.test"), crm);
  EXPECT_EQ(primary_domain(crm), "acme.test");
}

TEST_F(RepoCompanies, ClaimOfADomainOwnedByACrmCompany) {
  auto first = company("First", "hubspot:company:9");
  auto second = company("Second", "salesforce:company:2");
  must(attach_crm_company_domain(store(), first, "acme.test"));
  exec("UPDATE companies SET registrable_domain = NULL WHERE id = ?", first);
  EXPECT_FALSE(must(attach_crm_company_domain(store(), second, "acme.test")));
  EXPECT_EQ(owner("acme.test"), first);
  EXPECT_EQ(primary_domain(second), "acme.test") << "filled as no company holds it as primary domain";
}

TEST_F(RepoCompanies, ClaimTakesTheDomainFromANonCrmCompany) {
  auto local = company("Local", std::nullopt, "acme.test");
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, 'acme.test', 1)", local);
  auto crm = company("CRM", "salesforce:company:1");
  EXPECT_TRUE(must(attach_crm_company_domain(store(), crm, "acme.test")));
  EXPECT_EQ(owner("acme.test"), crm);
  EXPECT_EQ(primary_domain(local), std::nullopt);
  EXPECT_EQ(primary_domain(crm), "acme.test");

  // A CRM company that already has a primary domain keeps it.
  auto local2 = company("Local2", "manual", "beta.test");
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, 'beta.test', 1)", local2);
  EXPECT_TRUE(must(attach_crm_company_domain(store(), crm, "beta.test")));
  EXPECT_EQ(primary_domain(crm), "acme.test");
  EXPECT_EQ(primary_domain(local2), std::nullopt);
}

TEST_F(RepoCompanies, ClaimWhenAThirdCompanyHoldsThePrimaryDomain) {
  // The domain row belongs to one company and the primary domain to another:
  // the claim moves the row and leaves the third company's primary domain.
  auto owner_id = company("Owner", std::nullopt);
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, 'acme.test', 1)", owner_id);
  auto third = company("Third", std::nullopt, "acme.test");
  auto crm = company("CRM", "salesforce:company:1");
  EXPECT_TRUE(must(attach_crm_company_domain(store(), crm, "acme.test")));
  EXPECT_EQ(owner("acme.test"), crm);
  EXPECT_EQ(primary_domain(third), "acme.test");
  EXPECT_EQ(primary_domain(crm), std::nullopt);
}

}  // namespace
}  // namespace parvix::store
