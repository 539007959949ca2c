// Entity normalisation, canonical ids and the extraction sanitiser.
#include <gtest/gtest.h>

#include "parvix/core/entity_ids.hpp"
#include "parvix/core/extraction.hpp"

namespace parvix::core::extraction {
namespace {

using std::nullopt;
using Kind = EntityType::Kind;

TEST(EntityIds, NormalizeUnicodeAndWhitespace) {
  EXPECT_EQ(normalize_unicode("  \uFB01nance\u00a0Team "), "finance team");
  EXPECT_EQ(normalize_unicode("Acme,\tInc."), "acme, inc.");
  EXPECT_EQ(normalize_unicode("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");  // final sigma at word ends
  EXPECT_EQ(normalize_unicode("Ｃafe\u0301"), "café");
  EXPECT_EQ(collapse_whitespace(" \t a\u2003\u3000b  "), " a b ");
  EXPECT_EQ(collapse_whitespace("no-change"), "no-change");
}

TEST(EntityIds, SlugsAndTokens) {
  struct Case {
    std::string_view text, slug;
  };
  const Case cases[] = {
      {"Acme, Inc.", "acme-inc"}, {"Café Déjà Vu", "caf-d-j-vu"}, {"--Hello--World--", "hello-world"},
      {"½ off!", "1-2-off"},      {"Ωμέγα …", ""},               {"Works For", "works-for"},
      {"works_for", "works-for"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_slug(c.text), c.slug) << c.text;

  EXPECT_EQ(sanitize_token_like("Deal #42: Renewal / Q3", true), "deal 42: renewal q3");
  EXPECT_EQ(sanitize_token_like("Deal #42: Renewal / Q3", false), "deal 42 renewal q3");
  EXPECT_EQ(sanitize_token_like("José_O'Neil-Smith.", false), "jos _o neil-smith.");
  EXPECT_EQ(sanitize_token_like("!!!", false), "");
}

TEST(EntityIds, OrgNames) {
  struct Case {
    std::string_view name, normalized;
  };
  const Case cases[] = {
      {"Acme, Inc.", "acme"},
      {"Bluefield Corporation Ltd.", "bluefield"},
      {"L.L.C. Holdings Co", "holdings"},
      {"Company Town Bakery", "town bakery"},
      {"Co-operative Farms", "co-operative farms"},
      {"A.G. Miller", "a.g. miller"},
      {"Inc.", ""},
      {"Müller GmbH", "m ller"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_org_name(c.name), c.normalized) << c.name;
}

TEST(EntityIds, Domains) {
  struct Case {
    std::string_view text;
    std::optional<std::string> domain;
  };
  const Case cases[] = {
      {"Mail.B.CO.UK", "b.co.uk"},
      {"b.co.uk", "b.co.uk"},
      {"co.uk", "co.uk"},
      {"acme.test.", "acme.test"},
      {"sftp://files.acme.test:22/in", "acme.test"},
      {"a..b", "a.b"},
      {"localhost", nullopt},
      {"...", nullopt},
      {"", nullopt},
      {"https://www.Acme.test/path?q=1", "acme.test"},
      {"ann@x.@y.acme.test", "acme.test"},
      {"deep.sub.shop.com.au", "shop.com.au"},
      {"www.example.co", "example.co"},  // not a listed two-level suffix
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_domain(c.text), c.domain) << c.text;
}

TEST(EntityIds, EmailAddresses) {
  EXPECT_EQ(normalize_email("MAILTO:Ann.Lee@Mail.Acme.test"), "ann.lee@acme.test");
  EXPECT_EQ(normalize_email(" Bob+Deals@acme.test "), "bob+deals@acme.test");
  EXPECT_EQ(normalize_email("a@b@acme.test"), nullopt);
  EXPECT_EQ(normalize_email("ann.acme.test"), nullopt);
  EXPECT_EQ(normalize_email("ann@localhost"), nullopt);
  EXPECT_EQ(normalize_email("@acme.test"), nullopt);
  EXPECT_EQ(normalize_email("ann@ "), nullopt);
}

TEST(EntityIds, HashKey) {
  EXPECT_EQ(hash_key({"abc"}), "d5e9267952b38b2580c2e845");
  // The separator keeps part boundaries apart.
  EXPECT_NE(hash_key({"ab", "c"}), hash_key({"a", "bc"}));
  EXPECT_EQ(hash_key({"x", ""}).size(), 24u);
}

TEST(EntityIds, PersonAndOrgIds) {
  EXPECT_EQ(CanonicalIdBuilder::person_id(nullopt, "John Doe", "Acme, Inc."), "person:v1:john doe:acme");
  EXPECT_EQ(CanonicalIdBuilder::person_id(nullopt, "John Doe", nullopt), "person:v1:john doe");
  EXPECT_EQ(CanonicalIdBuilder::person_id("not an address", "John Doe", "Inc."), "person:v1:john doe");
  EXPECT_EQ(CanonicalIdBuilder::person_id("John@Mail.Acme.test", "Other Name", "Else"), "person:v1:john@acme.test");
  EXPECT_EQ(CanonicalIdBuilder::person_id("nope", "?!", "Acme"), nullopt);
  EXPECT_EQ(CanonicalIdBuilder::person_id(nullopt, nullopt, nullopt), nullopt);

  EXPECT_EQ(CanonicalIdBuilder::org_id(nullopt, "Acme, Inc."), "org:v1:acme");
  EXPECT_EQ(CanonicalIdBuilder::org_id("files.acme.test", "Whatever Ltd"), "org:v1:acme.test");
  EXPECT_EQ(CanonicalIdBuilder::org_id("acme", "Acme Corp"), "org:v1:acme");
  EXPECT_EQ(CanonicalIdBuilder::org_id("acme", "Inc."), nullopt);
}

TEST(EntityIds, ProjectAndIssueIds) {
  EXPECT_EQ(CanonicalIdBuilder::project_id("Acme: Renewal", "Q3 2024"), "project:v1:acme: renewal:q3-2024");
  EXPECT_EQ(CanonicalIdBuilder::project_id("Acme", "!!"), nullopt);
  EXPECT_EQ(CanonicalIdBuilder::project_id("#", "Q3"), nullopt);

  EXPECT_EQ(CanonicalIdBuilder::issue_id("Pricing Concern", "x", "y", "z"), "issue:v1:pricing-concern");
  EXPECT_EQ(CanonicalIdBuilder::issue_id(nullopt, "Pricing", "Acme", ""), "issue:v1:efdcb5bbb6c64bf81dcc033d");
  // A stable key without any slug falls back to the hash key.
  EXPECT_EQ(CanonicalIdBuilder::issue_id("…", "Pricing", "Acme", ""), "issue:v1:efdcb5bbb6c64bf81dcc033d");
  EXPECT_EQ(CanonicalIdBuilder::issue_id(nullopt, "Pricing", "", "Acme"), nullopt);
  EXPECT_NE(CanonicalIdBuilder::issue_id(nullopt, "Pricing", "Acme", "Q3"),
            CanonicalIdBuilder::issue_id(nullopt, "Pricing", "Acme", ""));
}

TEST(EntityIds, EdgeIdsIgnoreEndpointOrder) {
  const std::string expected = "edge:v1:fdf331675b122c3bc065843b";
  EXPECT_EQ(CanonicalIdBuilder::edge_id("org:v1:acme", "person:v1:john doe:acme", "Works For"), expected);
  EXPECT_EQ(CanonicalIdBuilder::edge_id("person:v1:john doe:acme", "org:v1:acme", "Works For"), expected);
  EXPECT_EQ(CanonicalIdBuilder::edge_id("person:v1:john doe:acme", "org:v1:acme", "works_for"), expected);
  // Bytes compare unsigned and a proper prefix comes first.
  EXPECT_EQ(CanonicalIdBuilder::edge_id("a", "ab", "r"), "edge:v1:" + hash_key({"a", "ab", "r"}));
  EXPECT_EQ(CanonicalIdBuilder::edge_id("é", "z", "r"), "edge:v1:" + hash_key({"z", "é", "r"}));
}

TEST(EntityIds, MentionIdsAndTypeSlugs) {
  EXPECT_EQ(CanonicalIdBuilder::mention_id("doc-1", Kind::Person, "John  Doe", 10, 18),
            "mention:v1:96111704b9fa71f0b125bbe8");
  EXPECT_EQ(CanonicalIdBuilder::mention_id("doc-1", Kind::Person, "John Doe", 0, 0),
            "mention:v1:" + hash_key({"doc-1", "person", "john doe", "0", "0"}));

  const std::pair<EntityType, std::string_view> slugs[] = {
      {Kind::Person, "person"},     {Kind::Org, "org"},          {Kind::Project, "project"},
      {Kind::Issue, "issue"},       {Kind::Task, "task"},        {Kind::Commitment, "commitment"},
      {Kind::Decision, "decision"}, {Kind::Risk, "risk"},        {EntityType::custom("Next Step!"), "next-step"},
      {EntityType::custom("…"), ""},
  };
  for (const auto& [type, slug] : slugs) EXPECT_EQ(type.as_slug(), slug);
}

TEST(EntityIds, SanitizeObjectKeys) {
  const auto person = allowed_attribute_keys(Kind::Person);

  std::optional<json::Value> attrs = json::Value::parse(R"({"email":"a@b.test","nickname":"Al","phone":"1"})");
  EXPECT_EQ(sanitize_object_keys(attrs, person), 1u);
  EXPECT_EQ(attrs, json::Value::parse(R"({"email":"a@b.test","phone":"1"})"));

  std::optional<json::Value> only_unknown = json::Value::parse(R"({"x":1,"y":2})");
  EXPECT_EQ(sanitize_object_keys(only_unknown, person), 2u);
  EXPECT_EQ(only_unknown, nullopt);

  std::optional<json::Value> not_object = json::Value("text");
  EXPECT_EQ(sanitize_object_keys(not_object, person), 1u);
  EXPECT_EQ(not_object, nullopt);

  std::optional<json::Value> empty_object = json::Value::object();
  EXPECT_EQ(sanitize_object_keys(empty_object, person), 0u);
  EXPECT_EQ(empty_object, nullopt);

  std::optional<json::Value> absent;
  EXPECT_EQ(sanitize_object_keys(absent, person), 0u);
  EXPECT_EQ(absent, nullopt);
}

TEST(EntityIds, SanitizeExtractionFeatures) {
  NormalizedExtractionV1 ex;
  ex.entities.push_back({.id = "p", .name = "Ann", .entity_type = Kind::Person,
                         .attributes = json::Value::parse(R"({"email":"a","domain":"x"})")});
  ex.entities.push_back({.id = "o", .name = "Acme", .entity_type = Kind::Org,
                         .attributes = json::Value::parse(R"({"domain":"acme.test","email":"a"})")});
  ex.entities.push_back({.id = "r", .name = "Risk", .entity_type = Kind::Risk,
                         .attributes = json::Value::parse(R"({"severity":"high","due_at":1,"extra":[1]})")});
  ex.entities.push_back({.id = "c", .name = "Step", .entity_type = EntityType::custom("Next Step"),
                         .attributes = json::Value::parse(R"({"status":"x","text":"t"})")});
  ex.entities.push_back({.id = "t", .name = "Task", .entity_type = Kind::Task, .attributes = json::Value(3)});
  ex.entities.push_back({.id = "n", .name = "None", .entity_type = Kind::Project});
  ex.edges.push_back({.id = "e", .from = "p", .to = "o", .relation = "works_for",
                      .properties = json::Value::parse(R"({"weight":1,"note":"n","source":"s"})")});
  ex.features = json::Value::parse(R"({"project_id":5,"summary":"s"})");

  const auto counts = sanitize_extraction_features(ex);
  EXPECT_EQ(counts, (SanitizeCounts{.entity_keys = 5, .edge_keys = 1, .feature_keys = 1}));
  EXPECT_EQ(ex.entities[0].attributes, json::Value::parse(R"({"email":"a"})"));
  EXPECT_EQ(ex.entities[1].attributes, json::Value::parse(R"({"domain":"acme.test"})"));
  EXPECT_EQ(ex.entities[2].attributes, json::Value::parse(R"({"severity":"high","due_at":1})"));
  EXPECT_EQ(ex.entities[3].attributes, json::Value::parse(R"({"text":"t"})"));
  EXPECT_EQ(ex.entities[4].attributes, nullopt);
  EXPECT_EQ(ex.entities[5].attributes, nullopt);
  EXPECT_EQ(ex.edges[0].properties, json::Value::parse(R"({"weight":1,"source":"s"})"));
  EXPECT_EQ(ex.features, json::Value::parse(R"({"project_id":5})"));
}

}  // namespace
}  // namespace parvix::core::extraction
