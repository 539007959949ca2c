// Legal names from company web sites: extraction, the due rule, vetted
// fetching against a fake site, and what is stored.
#include "parvix/pipelines/company_enrichment.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/store_fixture.hpp"
#include "website_fixture.hpp"

namespace parvix::pipelines {
namespace {

using Stage = CompanyWebsiteEnrichmentStage;

std::string page(std::string_view body, std::string_view head = "") {
  return "<html><head><title>Acme</title>" + std::string(head) + "</head><body><h1>Welcome to Acme</h1>" +
         std::string(body) + "</body></html>";
}

TEST(CompanyEnrichment, CandidatesFromHtml) {
  const std::string jsonld =
      R"(<script type="application/ld+json">{"@type":"Organization","legalName":" Acme Holdings Inc ","name":"Acme"}</script>)";
  auto n = Stage::extract_from_html(page("", jsonld), "acme.test");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "Acme Holdings Inc");
  EXPECT_EQ(n->source, "jsonld_legal_name");
  EXPECT_DOUBLE_EQ(n->confidence, 0.95);
  std::string other = jsonld;
  other.replace(other.find("Organization"), 12, "Thing");
  EXPECT_FALSE(Stage::extract_from_html(page("", other), "acme.test"));

  n = Stage::extract_from_html(page("<footer><p>© 2024 Acme Inc. All Rights Reserved</p></footer>"), "acme.test");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "Acme Inc");
  EXPECT_EQ(n->source, "footer_copyright_suffix");
  EXPECT_DOUBLE_EQ(n->confidence, 0.9);

  n = Stage::extract_from_html(page("<div class=\"site footer\">Copyright 2023 Globex</div>",
                                    R"(<meta property="og:site_name" content="Globex Site">)"),
                               "acme.test");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->source, "footer_copyright") << "0.7 beats Open Graph's 0.6";
  n = Stage::extract_from_html(page("", R"(<meta property="og:site_name" content="Globex Site">)"), "acme.test");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "Globex Site");
  EXPECT_FALSE(Stage::extract_from_html(page("<p>nothing here</p>"), "acme.test")) << "the title is no candidate";

  n = Stage::extract_from_html(page("<p>Made by us. © 2022 Initech LLC</p>"), "acme.test");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->source, "body_copyright_suffix");
  EXPECT_EQ(n->name, "Initech LLC");
}

TEST(CompanyEnrichment, BlockedPagesAndNoiseYieldNothing) {
  const std::string footer = "<footer>© 2024 Acme Inc</footer>";
  EXPECT_FALSE(Stage::extract_from_html("<html><head><title>Acme</title></head><body>" + footer + "</body></html>", "d"))
      << "no h1";
  for (std::string title : {"", "JUST A MOMENT...", "403 Forbidden", "Attention Required! | Cloudflare"}) {
    auto html = "<html><head><title>" + title + "</title></head><body><h1>Acme</h1>" + footer + "</body></html>";
    EXPECT_FALSE(Stage::extract_from_html(html, "d")) << title;
  }
  EXPECT_TRUE(Stage::is_noise_candidate_name("  Please   Wait... "));
  EXPECT_FALSE(Stage::is_noise_candidate_name("Acme Inc"));

  auto og = [](std::string value) {
    return Stage::extract_from_html(page("", "<meta property=\"og:site_name\" content=\"" + value + "\">"), "d");
  };
  EXPECT_FALSE(og("X"));
  EXPECT_FALSE(og("1234 - 99"));
  EXPECT_FALSE(og(std::string(81, 'a')));
  auto kept = og("- Acme Inc. |");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "Acme Inc.");
}

TEST(CompanyEnrichment, DueRule) {
  const std::int64_t now = 10'000'000;
  const std::int64_t day = 86400;
  EXPECT_TRUE(Stage::should_enrich({}, {}, {}, 0, now));
  EXPECT_FALSE(Stage::should_enrich({}, {}, std::string("skipped"), 0, now));
  EXPECT_TRUE(Stage::should_enrich({}, {}, std::string("pending"), 0, now));
  EXPECT_FALSE(Stage::should_enrich({}, now - 3 * day, std::string("failed"), 0, now));
  EXPECT_TRUE(Stage::should_enrich({}, now - 8 * day, std::string("failed"), 0, now));
  EXPECT_FALSE(Stage::should_enrich(std::string("Acme"), now - 10 * day, std::string("success"), 0.9, now));
  EXPECT_TRUE(Stage::should_enrich(std::string("Acme"), now - 30 * day, std::string("success"), 0.9, now));
  EXPECT_TRUE(Stage::should_enrich(std::string("Acme"), now - 7 * day, std::string("success"), 0.6, now));
  EXPECT_FALSE(Stage::should_enrich({}, now + day, std::string("success"), 0, now)) << "future counts as recent";
}

class EnrichmentStore : public testing::StoreTestBase {
 protected:
  std::int64_t company(std::string domain) {
    exec("INSERT INTO companies (name, type, registrable_domain, created_at, updated_at) VALUES (?1, 'external', ?1, 0, 0)",
         domain);
    return *scalar<std::int64_t>("SELECT id FROM companies WHERE registrable_domain = ?", domain);
  }
  testing_site::FakeSite site;
};

TEST_F(EnrichmentStore, FakeSiteOverHttpAfterHttpsFails) {
  site.resolver->names["acme.test"] = "203.0.113.10";
  site.page("/", page("<footer>© 2024 Acme Inc. All Rights Reserved</footer>"));
  auto id = company("acme.test");
  site.stage->maybe_enrich_company(store(), id, "acme.test");
  EXPECT_EQ(*scalar<std::string>("SELECT legal_name FROM companies"), "Acme Inc");
  EXPECT_EQ(*scalar<std::string>("SELECT enrich_status FROM companies"), "success");
  EXPECT_EQ(*scalar<std::string>("SELECT website_url FROM companies"), "http://acme.test/");
  EXPECT_EQ(count("SELECT count(*) FROM entity_attributions WHERE entity_type = 'company' AND source = "
                  "'footer_copyright_suffix' AND field_name = 'legal_name'"),
            1);
  for (const auto& r : site.server.requests()) EXPECT_EQ(r.header("Host"), "acme.test");

  // A later, weaker name replaces the name but not the confidence.
  ASSERT_TRUE(Stage::persist_enrichment(store(), id, "http://acme.test/", ExtractedLegalName{"Acme", "meta_og", "e", 0.6},
                                        std::nullopt));
  EXPECT_EQ(*scalar<std::string>("SELECT legal_name || '|' || legal_name_source FROM companies"), "Acme|meta_og");
  EXPECT_DOUBLE_EQ(*scalar<double>("SELECT legal_name_confidence FROM companies"), 0.9);
}

TEST_F(EnrichmentStore, AboutPagesAndRedirects) {
  site.resolver->names["acme.test"] = "203.0.113.10";
  site.server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/en/");
  });
  site.page("/en/", page("<p>no name</p>"));
  site.page("/en/about-us", page("", R"(<script type="application/ld+json">[{"@type":"Corporation","name":"Acme Co"}]</script>)"));
  auto r = site.stage->fetch_and_extract("acme.test");
  auto* ok = std::get_if<WebsiteFetchSuccess>(&r);
  ASSERT_TRUE(ok) << std::get<std::string>(r);
  EXPECT_EQ(ok->website_url, "http://acme.test/en/");
  ASSERT_TRUE(ok->name);
  EXPECT_EQ(ok->name->source, "about");
  EXPECT_EQ(ok->name->name, "Acme Co");
}

TEST_F(EnrichmentStore, RefusedHostsAndRedirectsMakeNoConnection) {
  site.resolver->names["internal.test"] = "10.0.0.1";
  site.resolver->names["v6.test"] = "::ffff:127.0.0.1";
  for (std::string domain : {"127.0.0.1", "localhost:8080", "localhost", "internal.test", "v6.test", "2130706433",
                             "intranet", "[::1]"}) {
    auto id = company(domain);
    site.stage->maybe_enrich_company(store(), id, domain);
    auto error = scalar<std::string>("SELECT enrich_error FROM companies WHERE id = ?", id).value_or("");
    EXPECT_TRUE(error.starts_with("Refused to fetch website for " + domain)) << error;
    EXPECT_EQ(*scalar<std::string>("SELECT enrich_status FROM companies WHERE id = ?", id), "failed");
  }
  EXPECT_EQ(site.transport->calls, 0);
  EXPECT_EQ(site.server.request_count(), 0u);

  // Redirects off http(s) or to a refused host are request errors.
  site.resolver->names["acme.test"] = "203.0.113.10";
  std::string target = "file:///etc/passwd";
  site.server.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", target);
  });
  auto r = site.stage->fetch_and_extract("acme.test");
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find("refused redirect to a non-http(s) URL"), std::string::npos);
  target = "http://127.0.0.1:" + std::to_string(site.server.port()) + "/";
  r = site.stage->fetch_and_extract("acme.test");
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find("refused host 127.0.0.1"), std::string::npos) << std::get<std::string>(r);
  for (const auto& req : site.server.requests()) EXPECT_EQ(req.path, "/");
}

TEST_F(EnrichmentStore, BothSchemesFailingIsStoredAsFailed) {
  site.resolver->names["down.test"] = "203.0.113.11";
  auto id = company("down.test");
  exec("UPDATE companies SET website_url = 'https://www.down.test/' WHERE id = ?", id);
  site.server.stop();
  site.stage->maybe_enrich_company(store(), id, "down.test");
  EXPECT_EQ(*scalar<std::string>("SELECT enrich_status FROM companies"), "failed");
  auto error = *scalar<std::string>("SELECT enrich_error FROM companies");
  EXPECT_TRUE(error.starts_with("Failed fetching down.test over HTTPS (")) << error;
  EXPECT_NE(error.find(") and HTTP ("), std::string::npos);
  EXPECT_EQ(*scalar<std::string>("SELECT website_url FROM companies"), "https://www.down.test/");

  // Status failures name the status with its reason phrase.
  EXPECT_EQ(website::status_text(404), "404 Not Found");
}

}  // namespace
}  // namespace parvix::pipelines
