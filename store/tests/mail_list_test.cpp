// Mail rows, the mail list with its count and search, and the mail detail view.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parvix/store/mail_details.hpp"
#include "parvix/store/mail_list.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/log_capture.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;
using namespace types::email_tagging;

class MailList : public StoreFixture {
 protected:
  std::int64_t mail(std::string_view id, std::optional<std::string> from, std::optional<std::string> subject,
                    std::string direction = "incoming", std::int64_t received = 1000,
                    std::optional<std::string> preview = std::nullopt) {
    CanonicalEmailUpsert m;
    m.source_kind = "graph";
    m.source_message_id = std::string(id);
    m.from_email = std::move(from);
    m.subject = std::move(subject);
    m.direction = std::move(direction);
    m.received_at = received;
    m.body_preview = std::move(preview);
    return must(upsert_canonical_email(store(), m));
  }
  std::int64_t project(std::string_view name, std::string_view code) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
         "VALUES (?, ?, 'Active', 'Deal', '[]', 1, 1)",
         name, code);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE code = ?", code);
  }
  std::vector<std::int64_t> ids(const EmailListQuery& q) {
    std::vector<std::int64_t> out;
    for (const auto& r : must(list_emails(store(), q))) out.push_back(r.id);
    return out;
  }
  static EmailListQuery page(std::uint32_t limit = 50) {
    EmailListQuery q;
    q.limit = limit;
    return q;
  }
};

TEST(EmailFtsMatchQuery, WordsBecomePrefixTerms) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  } cases[] = {
      {"Deal Q3-renewal", "deal* AND q3* AND renewal*"},
      {"...", std::nullopt},
      {"@", std::nullopt},
      {"  ", std::nullopt},
      {"100%_done", "100* AND done*"},
      {"ÄRGER straße", "ärger* AND straße*"},
      {"\"a\" OR b*", "a* AND or* AND b*"},
  };
  for (const auto& c : cases) EXPECT_EQ(email_fts_match_query(c.text), c.expected) << c.text;
}

TEST_F(MailList, SearchTextNeverReachesFtsAsSyntaxAndLikeIsLiteral) {
  auto a = mail("a", "x@acme.com", "Deal Q3-renewal plan");
  auto b = mail("b", "y@beta.com", "100% sure");
  auto c = mail("c", "z@gamma.com", "100 percent sure");
  mail("d", "w@delta.com", "unrelated");
  auto q = page();
  q.text = "@";
  EXPECT_EQ(ids(q).size(), 4u);  // every sender holds "@"
  q.text = "q3 PLAN";
  EXPECT_EQ(ids(q), std::vector<std::int64_t>{a});
  q.text = "100%";
  auto hits = ids(q);
  // The FTS term matches words starting "100"; the LIKE term takes "%" literally.
  EXPECT_EQ(std::set<std::int64_t>(hits.begin(), hits.end()), (std::set<std::int64_t>{b, c}));
  q.text = "0_s";
  EXPECT_TRUE(ids(q).empty());
  q.text = "\" OR NEAR(";
  EXPECT_TRUE(list_emails(store(), q).has_value());
  q.text = "   ";
  EXPECT_EQ(must(count_emails(store(), q)), 4);
}

TEST_F(MailList, FolderSortFiltersAndTotal) {
  auto in1 = mail("i1", "b@acme.com", "Bravo", "incoming", 100);
  auto in2 = mail("i2", "A@Acme.com", "alpha", "incoming", 300);
  auto out1 = mail("o1", "me@self.com", "Charlie", "outgoing", 200);
  exec("UPDATE emails SET source = 'account:1', source_kind = 'Salesforce' WHERE id = ?", in1);

  auto q = page();
  q.folder = "SENT";
  EXPECT_EQ(ids(q), std::vector<std::int64_t>{out1});
  q.folder = "outgoing";  // any other word is the inbox
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in2, in1}));
  q.folder.reset();
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in2, out1, in1}));

  q.sort_by = "subject";
  q.sort_order = "ASC";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in1, out1, in2}));  // BINARY collation: capitals first
  q.sort_by = "Sender";  // unknown keys sort by time
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in1, out1, in2}));
  q.sort_order = "ascending";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in2, out1, in1}));

  q = page();
  q.domains = std::vector<std::string>{"ACME.com"};
  EXPECT_EQ(must(count_emails(store(), q)), 2);
  q.domains = std::vector<std::string>{};
  EXPECT_EQ(must(count_emails(store(), q)), 3);
  q = page();
  q.exclude_connector_sources = true;
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{in2, out1}));
  q = page();
  q.source = "account:1";
  q.date_from = 100;
  q.date_to = 100;
  EXPECT_EQ(ids(q), std::vector<std::int64_t>{in1});

  q = page(0);
  auto total = must(list_emails_with_total(store(), q));
  EXPECT_TRUE(total.rows.empty());
  EXPECT_EQ(total.total, 3);
  q = page(1);
  q.offset = 1;
  total = must(list_emails_with_total(store(), q));
  ASSERT_EQ(total.rows.size(), 1u);
  EXPECT_EQ(total.rows[0].id, out1);
  EXPECT_EQ(total.total, 3);
}

TEST_F(MailList, LimitAndOffsetAreBounded) {
  for (int i = 0; i < 3; ++i) mail(fmt::format("m{}", i), "a@b.com", "s");
  auto q = page(4'000'000'000u);
  EXPECT_EQ(ids(q).size(), 3u);
  q.offset = 4'000'000'000u;
  EXPECT_TRUE(ids(q).empty());
  EXPECT_EQ(must(list_emails_by_direction(store(), "incoming", -1)).size(), 0u);
  EXPECT_EQ(must(list_emails_by_direction(store(), "incoming", INT64_MAX)).size(), 3u);
}

TEST_F(MailList, UrgencySortPutsMailsWithoutCacheLast) {
  auto a = mail("a", "a@x.com", "a", "incoming", 100);
  auto b = mail("b", "b@x.com", "b", "incoming", 200);
  auto c = mail("c", "c@x.com", "c", "incoming", 300);
  exec("DELETE FROM email_computed_cache");
  exec("INSERT INTO email_computed_cache (email_id, urgency, updated_at) VALUES (?, 'low', 1), (?, 'high', 1)", a, c);
  auto q = page();
  q.sort_by = "urgency";
  q.sort_order = "asc";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{c, a, b}));
  q.sort_order = "desc";
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{a, c, b}));
}

TEST_F(MailList, SentAllowlistModeComparesRegistrableDomains) {
  auto sub = mail("a", "x@mail.example.com", "s", "incoming", 100);
  auto exact = mail("b", "y@example.com", "s", "incoming", 200);
  mail("c", "z@other.com", "s", "incoming", 300);
  mail("d", "w@example.com.evil.net", "s", "incoming", 350);
  auto out = mail("e", "me@self.com", "s", "outgoing", 400);
  exec("INSERT INTO sent_domain_allowlist (registrable_domain, first_seen_at, last_seen_at, last_updated_at) "
       "VALUES ('example.com', 1, 1, 1)");
  must(update_settings(store(), [](core::OnboardingSettings& s) -> StoreResult<void> {
    s.gating_mode = core::GatingMode::SentAllowlist;
    return {};
  }));
  auto q = page();
  EXPECT_EQ(ids(q), (std::vector<std::int64_t>{out, exact, sub}));
  EXPECT_EQ(must(count_emails(store(), q)), 3);
  // With a project filter the allowlist is not applied.
  auto p = project("P", "P1");
  exec("INSERT INTO email_project_tags (email_id, project_id, created_at) SELECT id, ?, 1 FROM emails", p);
  q.project_id = p;
  EXPECT_EQ(must(count_emails(store(), q)), 5);
}

TEST_F(MailList, RowsCarryProjectCompanyCacheAndRecipients) {
  auto m = mail("a", "x@acme.com", "s");
  auto manual = project("Manual", "M1");
  auto automatic = project("Auto", "A1");
  auto asked = project("Asked", "Q1");
  exec("INSERT INTO companies (name, type, status, created_at, updated_at) VALUES ('Acme', '\"Customer\"', 'a', 1, 1)");
  exec("UPDATE projects SET company_id = (SELECT id FROM companies) WHERE id = ?", manual);
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, ?, 0, 1), "
       "(?, ?, 1, 5), (?, ?, 1, 6)",
       m, manual, m, automatic, m, asked);
  exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', 'a@x.com'), (?, 'cc', 'b@x.com')",
       m, m);
  exec("INSERT OR REPLACE INTO email_computed_cache (email_id, urgency, status, suggested_action_json, updated_at) "
       "VALUES (?, 'high', 'Issue Open', '{\"label\":\"Reply\",\"kind\":\"reply\",\"confidence\":0.5}', 1)",
       m);
  auto rows = must(list_emails(store(), page()));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project, "Manual");
  EXPECT_EQ(rows[0].company, "Acme");
  EXPECT_EQ(rows[0].urgency, "high");
  ASSERT_TRUE(rows[0].to_recipients);
  EXPECT_EQ(rows[0].to_recipients->size(), std::string("a@x.com, b@x.com").size());
  EXPECT_EQ(rows[0].suggested_action, (SuggestedAction{"Reply", "reply", 0.5, std::nullopt}));
  auto text = record_text(rows[0]);
  EXPECT_NE(text.find(R"("suggested_action":{"label":"Reply","kind":"reply","confidence":0.5,"detail":null})"),
            std::string::npos)
      << text;

  auto q = page();
  q.project_id = asked;
  rows = must(list_emails(store(), q));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project, "Asked");
  EXPECT_EQ(rows[0].project_code, "Q1");
  EXPECT_EQ(must(count_project_emails(store(), manual)), 1);
}

TEST_F(MailList, ListRowReadsLenientlyAndLogsShortPrefix) {
  auto conn = must(store().acquire());
  struct Case {
    std::string sql;
    std::optional<SuggestedAction> action;
    std::string_view logged;
  } cases[] = {
      {"SELECT 1 AS id, '   ' AS suggested_action, 'x' AS has_graph_a", std::nullopt, ""},
      {R"(SELECT 1 AS id, '{"label":"L","kind":"k","confidence":1}' AS suggested_action)",
       SuggestedAction{"L", "k", 1.0, std::nullopt}, ""},
      {R"(SELECT 1 AS id, '{"label":"Draft: Dear Bob, the secret merger terms are","kind":"k"}' AS suggested_action)",
       std::nullopt, "Failed to parse suggested_action json '{\"label\":\"Draft: Dear"},
      {"SELECT 1 AS id, 5 AS suggested_action", std::nullopt, "FATAL: try_get suggested_action failed: "},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    auto st = must(conn->prepare(c.sql));
    ASSERT_TRUE(must(st.step()));
    auto row = must(EmailListRow::from_row(st.row()));
    EXPECT_EQ(row.suggested_action, c.action) << c.sql;
    EXPECT_FALSE(row.has_graph_a);
    if (c.logged.empty()) {
      EXPECT_TRUE(logs.lines().empty()) << c.sql;
    } else {
      EXPECT_TRUE(logs.contains(c.logged)) << c.sql;
      EXPECT_FALSE(logs.contains("merger")) << c.sql;
      if (c.action == std::nullopt && c.sql.find("Draft") != std::string::npos)
        EXPECT_TRUE(logs.contains("…': missing field `confidence`"));
    }
  }
  auto st = must(conn->prepare("SELECT 'x' AS subject"));
  ASSERT_TRUE(must(st.step()));
  EXPECT_FALSE(EmailListRow::from_row(st.row()));
}

TEST_F(MailList, StrictRowsFailOnMissingColumns) {
  auto conn = must(store().acquire());
  auto st = must(conn->prepare(
      "SELECT 1 AS id, NULL AS external_id, 'email' AS artifact_type, NULL AS source, NULL AS subject, "
      "NULL AS body_text, NULL AS sender_email, NULL AS from_field, NULL AS to_field, NULL AS cc_field, "
      "NULL AS received_at, 5 AS created_at"));
  ASSERT_TRUE(must(st.step()));
  auto rec = must(EmailRecord::from_row(st.row()));
  EXPECT_FALSE(rec.is_calendar_invite);
  auto missing = must(conn->prepare("SELECT 1 AS id, 'email' AS artifact_type"));
  ASSERT_TRUE(must(missing.step()));
  auto err = EmailRecord::from_row(missing.row());
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().text().find("no column found for name: external_id"), std::string::npos);

  TagPromptRequest req;
  req.email_id = 3;
  req.reason = "unsure";
  EXPECT_EQ(record_text(req),
            R"({"email_id":3,"thread_id":null,"sender":null,"subject":null,"snippet":null,"choices":[],)"
            R"("reason":"unsure","created_at":0})");
}

TEST_F(MailList, SmallCountersAndListings) {
  auto a = mail("a", "a@x.com", "a", "outgoing", 100);
  auto b = mail("b", "b@x.com", "b", "outgoing", 100);
  mail("c", "c@x.com", "c", "incoming", 300);
  exec("UPDATE emails SET source = 'account:me' WHERE id = ?", a);
  exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
       "created_at) VALUES ('t1', 'transcript', 'gong', 'x', 1, '{}', 1), ('d1', 'chat', 'c', 'y', 1, '{}', 1)");
  EXPECT_EQ(must(count_all_emails(store())), 3);
  EXPECT_EQ(must(count_all_transcripts(store())), 1);
  EXPECT_EQ(must(list_all_email_ids(store())).size(), 3u);
  auto sent = must(list_emails_by_direction(store(), "outgoing", 1000));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, b);
  EXPECT_EQ(sent[1].source, "account:me");
}

class MailDetails : public MailList {};

TEST_F(MailDetails, JoinsBestBodyAndPendingActionsOnly) {
  auto m = mail("msg-1", "x@acme.com", "Hello", "incoming", 100, "preview");
  exec("INSERT INTO artifacts (external_id, source, artifact_type, content, from_field, to_field, created_at) "
       "VALUES ('msg-1', 'gmail', 'email', '', 'X <x@acme.com>', 'to@x.com', 1)");
  exec("INSERT INTO graph_b_actions (email_id, action_text, status, created_at) VALUES (?, 'send deck', 'pending', 1), "
       "(?, 'done one', 'completed', 1)",
       m, m);
  exec("INSERT INTO graph_b_issues (email_id, issue_text, status, created_at) VALUES (?, 'risk', 'resolved', 1)", m);
  exec("INSERT INTO graph_a_candidates (email_id, candidate_type, candidate_text, confidence, created_at) "
       "VALUES (?, 'person', 'Bob', NULL, 1)",
       m);
  exec("INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, status, created_at, updated_at) "
       "VALUES ('email', ?1, 'call', NULL, 7, 7), ('project', ?1, 'other', 'active', 1, 1)",
       m);
  auto d = must(get_email_details(store(), m));
  EXPECT_EQ(d.email.body_text, "preview");
  EXPECT_EQ(d.email.from_field, "X <x@acme.com>");
  EXPECT_EQ(d.email.to_field, "to@x.com");
  ASSERT_EQ(d.graph_b.actions.size(), 1u);
  EXPECT_EQ(d.graph_b.actions[0].action_text, "send deck");
  ASSERT_EQ(d.graph_b.issues.size(), 1u);
  EXPECT_EQ(d.graph_b.issues[0].status, "resolved");
  ASSERT_EQ(d.graph_a_candidates.size(), 1u);
  EXPECT_EQ(d.graph_a_candidates[0].confidence, 0.0);
  ASSERT_EQ(d.commitments.size(), 1u);
  EXPECT_EQ(d.commitments[0].status, "");

  auto bare = mail("msg-2", "y@beta.com", "Hi", "incoming", 100, "only preview");
  exec("INSERT INTO artifacts (external_id, source, artifact_type, content, created_at) "
       "VALUES ('msg-2', 'local_file', 'pdf', 'not mail', 1)");
  auto e = must(get_email_details(store(), bare));
  EXPECT_EQ(e.email.body_text, "only preview");
  EXPECT_EQ(e.email.from_field, "y@beta.com");
  EXPECT_FALSE(e.email.to_field);
  EXPECT_EQ(record_text(e).substr(record_text(e).find("\"graph_a\"")),
            R"("graph_a":{"candidates":[],"observations":[]},"graph_b":{"actions":[],"issues":[]},"commitments":[]})");

  auto missing = get_email_details(store(), 99'999);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("no rows returned by a query that expected to return at least one row"),
            std::string::npos);
}

}  // namespace
}  // namespace parvix::store
