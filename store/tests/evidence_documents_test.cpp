// Signal rules with their lists, evidence documents, claims and filed-project lookups.
#include <gtest/gtest.h>

#include "parvix/store/evidence_documents.hpp"
#include "parvix/store/signal_rules.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using types::graph_b::DocumentRecord;
namespace json = core::json;

class SignalRules : public repo_test::RowsFixture {};

TEST_F(SignalRules, EnabledListsByPriority) {
  exec("DELETE FROM signal_rules");
  exec("DELETE FROM signal_lists");
  EXPECT_TRUE(must(get_all_enabled_rules_with_lists(store())).empty());
  exec("INSERT INTO signal_lists (id, name, default_action, enabled, priority, created_at) VALUES "
       "(1, 'Low', 'Light', 1, 50, 1), (2, 'VIP', 'Full', 1, 100, 1), (3, 'Off', 'Skip', 0, 200, 1), "
       "(4, 'Empty', 'Skip', 1, 300, 1)");
  exec("INSERT INTO signal_rules (id, list_id, rule_type, pattern, weight, action_override, created_at) VALUES "
       "(10, 1, 'domain', 'news.com', 5, NULL, 7), (11, 2, 'email', 'ceo@x.com', 9, 'Skip', 8), "
       "(12, 3, 'domain', 'off.com', 1, NULL, 9)");
  auto rules = must(get_all_enabled_rules_with_lists(store()));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].rule, (types::gating::SignalRule{11, 2, "email", "ceo@x.com", 9, "Skip", 8}));
  EXPECT_EQ(rules[0].list_name, "VIP");
  EXPECT_EQ(rules[1].rule.action_override, std::nullopt);
  EXPECT_EQ(rules[1].default_action, "Light");
  EXPECT_EQ(rules[1].priority, 50);
}

class Evidence : public repo_test::RowsFixture {
 protected:
  DocumentRecord doc(std::string id, std::string type, std::optional<std::int64_t> project = std::nullopt) {
    DocumentRecord d;
    d.doc_id = std::move(id);
    d.doc_type = std::move(type);
    d.source_system = "gmail";
    d.external_id = d.doc_id;
    d.occurred_at = 10;
    d.project_id = project;
    d.content_ref_json = R"({"email_id":1})";
    d.created_at = 11;
    return d;
  }
  ClaimInsert claim(std::string id, std::string doc_id, std::string type = "deal_signal", std::int64_t at = 1) {
    return {.claim_id = std::move(id), .doc_id = std::move(doc_id), .claim_type = std::move(type),
            .subject_entity_type = "project", .occurred_at = at, .confidence_base = 0.5,
            .payload = json::Value::object()};
  }
};

TEST_F(Evidence, DocumentsAndClaims) {
  auto d = doc("email:m1", "email");
  d.title = "Hello";
  d.person_ids_json = "[1, 2]";
  EXPECT_TRUE(must(insert_document(store(), d)));
  auto changed = d;
  changed.title = "Other";
  EXPECT_FALSE(must(insert_document(store(), changed)));
  EXPECT_EQ(must(get_document(store(), "email:m1")), d);
  EXPECT_EQ(must(get_document(store(), "email:none")), std::nullopt);

  clock_.set_unix_seconds(777);
  auto c = claim("c1", "email:m1", "task_extracted", 5);
  c.payload = json::Value{{"zeta", 1}, {"alpha", json::Value{{"y", 2}, {"b", 3}}}};
  c.reason_codes = {"r2", "r1"};
  c.evidence = {{"email:m1", "we \"agree\"", std::nullopt}, {"email:m1", "ship it", "line 4"}};
  must(insert_claim(store(), c));
  auto empty = claim("c2", "email:m1");
  must(insert_claim(store(), empty));
  auto stored = must(get_claims_for_doc(store(), "email:m1"));
  ASSERT_EQ(stored.size(), 2u);
  const auto& first = stored[0].claim_id == "c1" ? stored[0] : stored[1];
  const auto& second = stored[0].claim_id == "c1" ? stored[1] : stored[0];
  EXPECT_EQ(first.payload_json, R"({"alpha":{"b":3,"y":2},"zeta":1})");
  EXPECT_EQ(first.reason_codes_json, R"(["r2","r1"])");
  EXPECT_EQ(first.evidence_json, R"([{"doc_id":"email:m1","span_text":"we \"agree\"","location_hint":null},)"
                                 R"({"doc_id":"email:m1","span_text":"ship it","location_hint":"line 4"}])");
  EXPECT_EQ(first.created_at, 777);
  EXPECT_EQ(first.source_direction, std::nullopt);
  EXPECT_EQ(second.reason_codes_json, "[]");
  EXPECT_EQ(second.evidence_json, "[]");

  auto again = insert_claim(store(), empty);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("UNIQUE constraint"), std::string::npos);
  // What JSON cannot carry is refused instead of being stored as an empty text.
  auto bad = claim("c3", "email:m1");
  bad.payload = json::Value{{"score", std::nan("")}};
  EXPECT_FALSE(insert_claim(store(), bad));
  auto bad_text = claim("c4", "email:m1");
  bad_text.reason_codes = {std::string("\xff\xfe")};
  EXPECT_FALSE(insert_claim(store(), bad_text));
  EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_claims"), 2);

  auto id = must(insert_event(store(), {.normalized_title = "Kick-off", .attendees = {"a@x.com"},
                                        .status = "scheduled", .now = 42}));
  EXPECT_EQ(scalar<std::string>("SELECT created_at || '|' || updated_at || '|' || attendees_json FROM events "
                                "WHERE id = ?",
                                id),
            R"(42|42|["a@x.com"])");
}

TEST_F(Evidence, FiledProjectOfMails) {
  auto a = project("A"), b = project("B");
  auto m = email("m1");
  // An untagged row first, then a user tag older than an automatic one.
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, NULL, 0, 1)", m);
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, ?, 0, 2)", m, a);
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, ?, 1, 9)", m, b);
  EXPECT_EQ(must(get_email_project_id(store(), m)), a);
  auto two_auto = email("m2");
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, ?, 1, 2), "
       "(?, ?, 1, 5)",
       two_auto, a, two_auto, b);
  EXPECT_EQ(must(get_email_project_id(store(), two_auto)), b);
  auto only_untagged = email("m3");
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, NULL, 0, 1)",
       only_untagged);
  EXPECT_EQ(must(get_email_project_id(store(), only_untagged)), std::nullopt);

  std::vector<std::int64_t> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(100000 + i);
  ids.push_back(m);
  ids.push_back(only_untagged);
  ids.push_back(email("untouched"));
  EXPECT_EQ(must(get_tagged_email_ids(store(), ids)), (std::set<std::int64_t>{m, only_untagged}));
  EXPECT_TRUE(must(get_tagged_email_ids(store(), {})).empty());
}

TEST_F(Evidence, DealSignalClaimsOfAProject) {
  auto deal = project("Deal"), other = project("Other");
  auto m = email("m1", 1, "outgoing");
  tag(m, deal);
  must(insert_document(store(), doc("email:m1", "email")));
  must(insert_document(store(), doc("tr-own", "transcript", deal)));
  must(insert_document(store(), doc("tr-tagged", "transcript", other)));
  exec("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES ('tr-tagged', ?, 1)", deal);
  must(insert_document(store(), doc("note", "note", deal)));
  must(insert_document(store(), doc("tr-other", "transcript", other)));
  must(insert_claim(store(), claim("mail", "email:m1", "deal_signal", 50)));
  must(insert_claim(store(), claim("mail-task", "email:m1", "task_extracted", 60)));
  must(insert_claim(store(), claim("tagged", "tr-tagged", "deal_signal", 40)));
  must(insert_claim(store(), claim("note", "note", "deal_signal", 30)));
  must(insert_claim(store(), claim("elsewhere", "tr-other", "deal_signal", 99)));
  for (int i = 0; i < 600; ++i) {
    clock_.set_unix_seconds(1000 + i % 2);
    must(insert_claim(store(), claim("own" + std::to_string(i), "tr-own", "deal_signal", 100 + i / 2)));
  }
  auto claims = must(get_deal_signal_claims_for_project(store(), deal));
  ASSERT_EQ(claims.size(), 500u);
  // Newest occurrence first; of two at the same time, the one created later.
  EXPECT_EQ(claims[0].claim_id, "own599");
  EXPECT_EQ(claims[1].claim_id, "own598");
  EXPECT_EQ(claims[499].occurred_at, 100 + 100 / 2);

  exec("DELETE FROM evidence_claims WHERE claim_id LIKE 'own%'");
  claims = must(get_deal_signal_claims_for_project(store(), deal));
  std::vector<std::string> ids;
  for (const auto& c : claims) ids.push_back(c.claim_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"mail", "tagged", "note"}));
  EXPECT_EQ(claims[0].source_direction, "outgoing");
  EXPECT_EQ(claims[1].source_direction, std::nullopt);
}

}  // namespace
}  // namespace parvix::store
