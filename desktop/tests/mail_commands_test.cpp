// The e-mail list and detail commands through the dispatcher on a real store:
// the query record read strictly, the count beside an empty page, search text
// that is never FTS syntax, and the detail layout the mail pane reads.
#include <string>

#include <gtest/gtest.h>

#include "parvix/store/mail_details.hpp"
#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

class MailCommands : public WorkspaceFixture {
 protected:
  void seed() {
    email("m-1", "incoming", "ann@buyer.com");
    email("m-2", "incoming", "bob@buyer.com");
    email("m-3", "outgoing", "me@acme.com");
  }
};

TEST_F(MailCommands, CountsBesideThePage) {
  seed();
  auto a = call("list_emails_with_count", {{"query", {{"limit", 0}, {"offset", 0}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"({"rows":[],"total":3})");

  a = call("list_emails_with_count", {{"query", {{"limit", 2}, {"offset", 0}, {"folder", "inbox"}}}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["total"], 2);
  EXPECT_EQ(a.value()["rows"].size(), 2u);

  // The count ignores paging, the list honours it.
  EXPECT_EQ(call("count_emails", {{"query", {{"limit", 0}, {"offset", 9}}}}).text, "3");
  a = call("list_emails", {{"query", {{"limit", 1}, {"offset", 1}, {"sort_order", "ASC"}}}});
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_EQ(a.value().size(), 1u);
  EXPECT_EQ(a.value()[0]["direction"], "incoming");
  EXPECT_TRUE(a.value()[0].contains("to_recipients"));
}

TEST_F(MailCommands, QueryRecordIsReadStrictly) {
  const nj bad[] = {
      nj{{"offset", 0}},                        // no limit
      nj{{"limit", 5}},                         // no offset
      nj{{"limit", -1}, {"offset", 0}},         // negative
      nj{{"limit", 4294967296LL}, {"offset", 0}},  // beyond 32 bits
      nj{{"limit", 2.5}, {"offset", 0}},        // a fraction
      nj{{"limit", 5}, {"offset", 0}, {"project_id", "7"}},
  };
  for (const auto& q : bad) {
    for (const char* name : {"list_emails", "count_emails", "list_emails_with_count"}) {
      auto a = call(name, {{"query", q}});
      EXPECT_FALSE(a.ok) << name << " " << q.dump();
      EXPECT_TRUE(a.error().starts_with(std::string("invalid args `query` for command `") + name + "`"))
          << a.text;
    }
  }
  auto a = call_text("count_emails", R"({"query":{"limit":5,"offset":0,"limit":6}})");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("duplicate field `limit`"), std::string::npos) << a.text;
  // Keys it does not know are ignored.
  EXPECT_EQ(call_text("count_emails", R"({"query":{"limit":5,"offset":0,"mystery":1}})").text, "0");
}

TEST_F(MailCommands, SearchTextIsNeverQuerySyntax) {
  seed();
  for (const char* text : {"\"foo", "foo*", "NEAR(", "a OR", "-", "'; DROP TABLE emails; --", "   "}) {
    auto a = call("list_emails_with_count", {{"query", {{"limit", 10}, {"offset", 0}, {"text", text}}}});
    EXPECT_TRUE(a.ok) << text << ": " << a.text;
  }
  auto a = call("list_emails", {{"query", {{"limit", 10}, {"offset", 0}, {"text", "ann@buyer"}}}});
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_EQ(a.value().size(), 1u);
  EXPECT_EQ(a.value()[0]["sender"], "ann@buyer.com");
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails"), 3);
}

TEST_F(MailCommands, DetailsNestCommitmentsUnderGraphB) {
  auto m = email("m-1", "incoming", "ann@buyer.com");
  exec("INSERT INTO graph_b_actions (email_id, action_text, status, created_at) VALUES (?, 'send deck', 'pending', 1), "
       "(?, 'old', 'dismissed', 1)",
       m, m);
  exec("INSERT INTO graph_b_issues (email_id, issue_text, status, created_at) VALUES (?, 'risk', 'resolved', 1)", m);
  exec("INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, status, created_at, updated_at) "
       "VALUES ('email', ?, 'call back', 'active', 7, 7)",
       m);
  auto a = call("get_email_details", {{"id", m}});
  ASSERT_TRUE(a.ok) << a.text;
  auto tail = a.text.substr(a.text.find(R"(,"graph_a")"));
  EXPECT_EQ(tail, R"(,"graph_a":{"candidates":[],"observations":[]},)"
                  R"("graph_b":{"actions":[{"action_text":"send deck","friendly_description":null,"category":null,)"
                  R"("owner":null,"deadline":null,"llm_confidence":null}],)"
                  R"("issues":[{"issue_text":"risk","severity":null,"status":"resolved","llm_confidence":null}],)"
                  R"("commitments":[{"action_text":"call back","status":"active","created_at":7}]}})");
  // Without an artifact the preview is the body and the sender the From field.
  auto e = a.value()["email"];
  EXPECT_EQ(e["id"], m);
  EXPECT_EQ(e["artifact_type"], "email");
  EXPECT_EQ(e["body_text"], "Preview m-1");
  EXPECT_EQ(e["from_field"], "ann@buyer.com");
  EXPECT_TRUE(e["to_field"].is_null());
  EXPECT_TRUE(e["cc_field"].is_null());
  EXPECT_EQ(e["is_calendar_invite"], false);

  a = call("get_email_details", {{"id", 99999}});
  EXPECT_FALSE(a.ok);
  auto store_error = store::get_email_details(db(), 99999);
  ASSERT_FALSE(store_error);
  EXPECT_EQ(a.error(), "Failed to get email details: " + store_error.error().text());
  EXPECT_TRUE(call("get_email_details", {{"id", "1"}}).error().starts_with("invalid args `id`"));
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
