// Deal context: the record's primary source, its helpers, the reference-document
// snippets and the mail, commitment, meeting, CRM and chat gatherers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/core/unicode.hpp"
#include "parvix/core/email_identity.hpp"
#include "parvix/core/email_provenance.hpp"
#include "parvix/pipelines/deal_context.hpp"
#include "parvix/pipelines/rag_source.hpp"
#include "parvix/store/issue_topic.hpp"
#include "parvix/store/pool.hpp"
#include "parvix/store/prompt_attachments.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/secret_store.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines {
namespace {

using store::types::graph_b::ClaimRecord;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

EmailSummary mail(std::int64_t id, std::string direction, std::optional<std::string> from,
                  std::optional<std::string> subject) {
  EmailSummary e;
  e.id = id;
  e.direction = std::move(direction);
  e.from_email = std::move(from);
  e.subject = std::move(subject);
  return e;
}

// ---- primary source

TEST(PrimarySource, PrefersIncomingMailThenNewestThenMeeting) {
  ProjectContext c;
  EXPECT_EQ(c.primary_source(), std::nullopt);

  c.transcripts.push_back(TranscriptSummary{});
  EXPECT_EQ(c.primary_source(), (PrimarySource{std::nullopt, "Call: Call"}));
  c.transcripts.front().title = "Kick-off";
  EXPECT_EQ(c.primary_source()->label, "Call: Kick-off");

  c.recent_emails = {mail(7, "outgoing", "rep@us.com", "Pricing"), mail(6, "outgoing", "", std::nullopt)};
  EXPECT_EQ(c.primary_source(), (PrimarySource{7, "Email from rep@us.com: \"Pricing\""}));
  c.recent_emails.front().from_email.reset();
  EXPECT_EQ(c.primary_source(), (PrimarySource{7, "Email: \"Pricing\""}));
  c.recent_emails.front().from_email = "";
  EXPECT_EQ(c.primary_source()->label, "Email: \"Pricing\"");

  // "incoming" in any ASCII case beats a newer outgoing mail; longer words do not match.
  c.recent_emails = {mail(9, "outgoing", "rep@us.com", "Newer"), mail(8, "incomings", "x@c.com", "No"),
                     mail(5, "INCOMING", "cfo@client.com", std::nullopt)};
  EXPECT_EQ(c.primary_source(), (PrimarySource{5, "Email from cfo@client.com: \"(no subject)\""}));
}

// ---- helpers

TEST(EngagementRecency, CountsWholeDaysAndKeepsCustomerEngagementApart) {
  const std::int64_t now = 1'000'000;
  struct Case {
    std::vector<std::int64_t> in, out, meet;
    EngagementRecency want;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}, {std::nullopt, std::nullopt, std::nullopt, 999}},
      {{}, {now - 86400 * 3, now - 86400 * 5}, {}, {now - 86400 * 3, std::nullopt, 3, 3}},
      {{now + 500}, {}, {}, {now + 500, 0, std::nullopt, 0}},
      {{now - 86399}, {}, {}, {now - 86399, 0, std::nullopt, 0}},
      {{}, {}, {now - 86400}, {now - 86400, 1, std::nullopt, 1}},
      {{now - 86400 * 9}, {now - 86400}, {now - 86400 * 4}, {now - 86400, 4, 1, 1}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(engagement_recency(c.in, c.out, c.meet, now), c.want) << "case " << i;
  }
}

TEST(IssueIsNdaTopic, StoredTopicMustBeExactElseComputed) {
  EXPECT_TRUE(issue_is_nda_topic(GraphBIssueRow{"anything at all", {}, {}, "nda"}));
  // A capitalised stored topic falls through to the text's own topic.
  const GraphBIssueRow upper{"the weather", {}, {}, "NDA"};
  EXPECT_EQ(issue_is_nda_topic(upper), store::canonicalize_issue_text(upper.issue_text) == "nda");
  const GraphBIssueRow nda_text{"NDA not signed yet", {}, {}, "NDA"};
  EXPECT_EQ(issue_is_nda_topic(nda_text), store::canonicalize_issue_text(nda_text.issue_text) == "nda");
  EXPECT_FALSE(issue_is_nda_topic(GraphBIssueRow{"", {}, {}, std::nullopt}));
}

TEST(ExcerptWithMarker, KeepsAQuarterAheadAndTheRestBehindByCharacters) {
  EXPECT_EQ(excerpt_with_marker("abcd", 4, "M"), "abcd");
  EXPECT_EQ(excerpt_with_marker("abcdefghij", 8, "M"), "ab\nM\nefghij");

  // 3,000 two-byte characters, then 6,000 plain, then 3,001 three-byte ones.
  const std::string text = repeat("\xC3\xA9", 3000) + repeat("x", 6000) + repeat("\xE2\x82\xAC", 3001);
  const std::string out = excerpt_with_marker(text, 12000, kGroundedTranscriptMarker);
  const std::string expected = repeat("\xC3\xA9", 3000) + "\n" + std::string(kGroundedTranscriptMarker) + "\n" +
                               repeat("x", 5999) + repeat("\xE2\x82\xAC", 3001);
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(core::unicode::is_valid_utf8(out));
}

TEST(BuildStoredFeatures, ReadsOnlyVersionThreeWithAThreadKey) {
  context_assembler::EmailRow row;
  row.feat_extractor_version = 3;
  row.feat_thread_key = "t1";
  row.feat_new_content_chars = -5;
  row.feat_is_auto = 0;
  row.feat_has_dollar = 2;
  row.feat_is_late_stage_signal = 1;
  row.feat_clean_body_preview = "stored preview";

  auto f = build_stored_features(row, std::string("Sounds good.\n\nOn Mon, Bob wrote:\n> old"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->thread_key, "t1");
  EXPECT_EQ(f->new_content_chars, 0);
  EXPECT_FALSE(f->is_automated);
  EXPECT_TRUE(f->has_dollar_amount);
  EXPECT_TRUE(f->is_late_stage_signal);
  EXPECT_FALSE(f->has_commitment);
  EXPECT_EQ(f->clean_body, core::email_identity::strip_quoted_text("Sounds good.\n\nOn Mon, Bob wrote:\n> old"));
  EXPECT_FALSE(f->clean_body.empty());

  EXPECT_EQ(build_stored_features(row, std::nullopt)->clean_body, "stored preview");
  row.feat_clean_body_preview.reset();
  EXPECT_EQ(build_stored_features(row, std::string("   "))->clean_body, "");

  row.feat_extractor_version = 2;
  EXPECT_EQ(build_stored_features(row, std::nullopt), std::nullopt);
  row.feat_extractor_version = 3;
  row.feat_thread_key.reset();
  EXPECT_EQ(build_stored_features(row, std::nullopt), std::nullopt);
}

std::vector<TranscriptRow> rows(std::string prefix, std::size_t n, std::int64_t first_start) {
  std::vector<TranscriptRow> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(TranscriptRow{prefix + std::to_string(i), {}, first_start - static_cast<std::int64_t>(i) * 10});
  return out;
}

std::vector<std::string> ids(const std::vector<TranscriptRow>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.doc_id.value_or("?"));
  return out;
}

TEST(MergeTranscriptWindow, KeepsRoomForCrmRowsAndSortsLatestFirst) {
  // 10 primary and 2 CRM rows in a window of 10: 8 and 2, interleaved by time.
  auto primary = rows("p", 10, 1000);
  auto crm = rows("c", 2, 985);
  crm[1].started_at.reset();  // undated goes last
  EXPECT_EQ(ids(merge_transcript_window(primary, crm, 10)),
            (std::vector<std::string>{"p0", "p1", "c0", "p2", "p3", "p4", "p5", "p6", "p7", "c1"}));

  EXPECT_EQ(ids(merge_transcript_window({}, rows("c", 12, 500), 10)),
            ids(std::vector<TranscriptRow>(rows("c", 10, 500))));
  EXPECT_EQ(ids(merge_transcript_window(rows("p", 1, 10), rows("c", 1, 99), 1)), (std::vector<std::string>{"p0"}));
  EXPECT_EQ(ids(merge_transcript_window({}, rows("c", 3, 99), 1)), (std::vector<std::string>{"c0"}));
  // A window of 30 reserves 5.
  EXPECT_EQ(merge_transcript_window(rows("p", 40, 1000), rows("c", 9, 5), 30).size(), 30u);
  EXPECT_EQ(ids(merge_transcript_window(rows("p", 40, 1000), rows("c", 9, 5), 30)).back(), "c4");
}

ClaimRecord signal(std::string payload, std::string type = "deal_signal") {
  ClaimRecord c;
  c.claim_type = std::move(type);
  c.payload_json = std::move(payload);
  return c;
}

TEST(GroundTranscripts, TrimsOnlyFromFourDistinctDimensions) {
  const std::string long_text = repeat("a", 13000);
  std::vector<TranscriptSummary> ts(2);
  ts[0].text = long_text;
  ts[1].text = "short";
  std::vector<ClaimRecord> claims = {
      signal(R"({"status":"confirmed","dimension":"Budget"})"),
      signal(R"({"status":"confirmed","dimension":" Budget "})"),
      signal(R"({"status":"confirmed","dimension":"budget"})"),
      signal(R"({"status":"confirmed","dimension":"timeline"})"),
      signal(R"({"status":"rejected","dimension":"champion"})"),
      signal(R"({"status":"confirmed","dimension":"   "})"),
      signal(R"({"status":"confirmed","dimension":"authority"})", "commitment_candidate"),
      signal("not json"),
  };
  testing::LogCapture logs;
  spdlog::set_level(spdlog::level::debug);
  EXPECT_EQ(ground_transcripts_when_distilled(ts, claims), ts);  // Budget, budget, timeline

  claims.push_back(signal(R"({"status":"partial","dimension":"champion"})"));
  auto grounded = ground_transcripts_when_distilled(ts, claims);
  EXPECT_EQ(grounded[0].text, excerpt_with_marker(long_text, 12000, kGroundedTranscriptMarker));
  EXPECT_EQ(grounded[1].text, "short");
  EXPECT_TRUE(logs.contains(spdlog::level::debug,
                            "Distilled deal signals are rich; grounding raw transcript text for scoring"));
  EXPECT_TRUE(logs.contains("distinct_signal_dimensions=4"));
}

TEST(TimelineWeek, ReadsObjectOrPair) {
  EXPECT_EQ(read_timeline_week(nlohmann::json::parse(R"({"label":"W1","summary":"s","x":1})")),
            (TimelineWeek{"W1", "s"}));
  EXPECT_EQ(read_timeline_week(nlohmann::json::parse(R"(["W2","t"])")), (TimelineWeek{"W2", "t"}));
  EXPECT_EQ(read_timeline_week(nlohmann::json::parse(R"(["W2"])")), std::nullopt);
  EXPECT_EQ(read_timeline_week(nlohmann::json::parse(R"({"label":1,"summary":"s"})")), std::nullopt);
}

TEST(ReadParticipants, AcceptsTextsAndStoredObjects) {
  EXPECT_EQ(read_participants(std::string(
                R"(["Ann", {"name":"Bob","email":"bob@x.com"}, {"email":" c@x.com "}, {"name":" "},)"
                R"( {"name":"d@x.com","email":"d@x.com"}, {"name":"Eve","other":1}, 5])")),
            (std::vector<std::string>{"Ann", "Bob <bob@x.com>", "c@x.com", "d@x.com", "Eve"}));
  EXPECT_TRUE(read_participants(std::string("{oops")).empty());
  EXPECT_TRUE(read_participants(std::nullopt).empty());
}

// ---- store-backed gatherers

class DealContextStore : public testing::StoreTestBase {
 protected:
  DealContextStore() : StoreTestBase("deal-context") {}

  std::int64_t add_project(const std::string& name) {
    exec("INSERT INTO projects (name, project_type, code, created_at, updated_at) VALUES (?, 'Deal', ?, 1, 1)", name,
         "C-" + name);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE name = ?", name);
  }

  std::int64_t add_mail(const std::string& key, std::int64_t at, const std::string& body,
                        const std::string& direction = "incoming", const std::string& from = "cfo@client.com") {
    exec("INSERT INTO emails (source_kind, source_message_id, direction, received_at, subject, body_preview,"
         " from_email, created_at, updated_at) VALUES ('gmail', ?, ?, ?, ?, ?, ?, ?, ?)",
         key, direction, at, "Subject " + key, body, from, at, at);
    return *scalar<std::int64_t>("SELECT id FROM emails WHERE source_message_id = ?", key);
  }

  void tag(std::int64_t email_id, std::int64_t project_id, int auto_tagged, std::optional<double> confidence) {
    exec("INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, created_at)"
         " VALUES (?, ?, ?, ?, 1)",
         email_id, project_id, confidence, auto_tagged);
  }

  void add_meeting(const std::string& doc_id, std::int64_t project_id, const std::string& provider,
                   std::optional<std::int64_t> start, std::optional<std::int64_t> duration,
                   std::optional<std::string> participants, const std::string& text) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json,"
         " created_at, title, project_id) VALUES (?, 'transcript', ?, ?, 1, '{}', 1, ?, ?)",
         doc_id, provider, doc_id, "Meeting " + doc_id, project_id);
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, meeting_start_at, duration_seconds,"
         " participants_json, transcript_text, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1)",
         doc_id, provider, doc_id, start, duration, participants, text);
  }

  ContextAssembler assembler() { return ContextAssembler::create(store(), "https://127.0.0.1:1", ""); }
};

TEST_F(DealContextStore, AssemblerDefaults) {
  auto a = assembler();
  EXPECT_EQ(a.max_emails, 100u);
  EXPECT_EQ(a.max_transcripts, 10u);
  EXPECT_FALSE(a.full_corpus_budget);
  EXPECT_TRUE(a.http_client);
}

TEST_F(DealContextStore, RecentEmailsFilterWeakAutoTagsCutTextsAndResolveDirection) {
  const auto p = add_project("Acme");
  const auto other = add_project("Other");
  const auto weak = add_mail("weak", 100, "w");
  tag(weak, p, 1, 0.59);
  const auto edge = add_mail("edge", 200, "e");
  tag(edge, p, 1, 0.6);
  const auto manual = add_mail("manual", 300, "m");
  tag(manual, p, 0, 0.1);
  const auto foreign = add_mail("foreign", 400, "f");
  tag(foreign, other, 0, std::nullopt);
  const auto big = add_mail("big", 500, repeat("z", 5000));
  tag(big, p, 0, std::nullopt);
  exec("INSERT INTO email_features (email_id, thread_key, computed_at, extractor_version, has_date)"
       " VALUES (?, 'th', 1, 3, 1)",
       big);

  // A source text of exactly 1,800 characters stays whole.
  const auto exact = add_mail("exact", 600, "x");
  tag(exact, p, 0, std::nullopt);
  const auto base = rag_source::build_email_source_text_inner(store(), exact, false);
  ASSERT_TRUE(base && *base);
  const auto base_len = core::unicode::char_count((*base)->text);
  exec("UPDATE emails SET body_preview = ? WHERE id = ?", repeat("x", 1 + 1800 - base_len), exact);
  const auto exact_text = (*rag_source::build_email_source_text_inner(store(), exact, false))->text;
  ASSERT_EQ(core::unicode::char_count(exact_text), 1800u);

  auto mails = assembler().fetch_recent_emails(p, "client.com");
  std::vector<std::int64_t> got;
  for (const auto& m : mails) got.push_back(*m.id);
  EXPECT_EQ(got, (std::vector<std::int64_t>{exact, big, manual, edge}));

  EXPECT_EQ(mails[0].body, exact_text);
  ASSERT_TRUE(mails[1].body);
  EXPECT_EQ(core::unicode::char_count(*mails[1].body), 1803u);
  EXPECT_TRUE(mails[1].body->ends_with("zzz..."));
  ASSERT_TRUE(mails[1].stored_features);
  EXPECT_TRUE(mails[1].stored_features->has_date);
  EXPECT_EQ(mails[1].stored_features->thread_key, "th");
  EXPECT_FALSE(mails[0].stored_features);
  EXPECT_EQ(mails[2].direction, "incoming");
  EXPECT_EQ(mails[2].subject, "Subject manual");
  EXPECT_EQ(mails[2].received_at, 300);

  // Connector copies get their direction from the sender and the deal's domain.
  const auto gong_in = add_mail("gong", 700, "g", "outgoing", "buyer@client.com");
  exec("UPDATE emails SET source_kind = 'gong' WHERE id = ?", gong_in);
  tag(gong_in, p, 0, std::nullopt);
  const auto first = assembler().fetch_recent_emails(p, "client.com").front();
  EXPECT_EQ(first.id, gong_in);
  EXPECT_EQ(first.direction, core::email_provenance::effective_message_direction_with(
                                 "gong", std::string("Subject gong"), std::string("buyer@client.com"), "outgoing",
                                 "client.com", core::email_provenance::gong_tag_direction_first_enabled()));

  // The mail limit holds in SQL.
  auto limited = assembler();
  limited.max_emails = 2;
  EXPECT_EQ(limited.fetch_recent_emails(p, "client.com").size(), 2u);
}

TEST_F(DealContextStore, RecentEmailsFallBackToThePreviewWhenNoSourceText) {
  const auto p = add_project("Acme");
  const auto m = add_mail("m1", 100, "the preview");
  tag(m, p, 0, std::nullopt);
  // Without the artifacts table the source text cannot be read.
  exec("DROP TABLE artifacts");
  auto mails = assembler().fetch_recent_emails(p, "client.com");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].body, "the preview");
}

TEST_F(DealContextStore, OpenCommitmentsAreActiveProjectOnesEarliestDueFirst) {
  const auto p = add_project("Acme");
  const auto other = add_project("Other");
  auto add = [&](const std::string& text, std::int64_t subject, std::optional<std::int64_t> due,
                 const std::string& status, const std::string& type = "project") {
    exec("INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, due_at, status,"
         " created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1)",
         type, subject, text, due, status);
  };
  add("undated", p, std::nullopt, "active");
  add("late", p, 500, "active");
  add("soon", p, 100, "active");
  add("done", p, 50, "done");
  add("other", other, 10, "active");
  add("mail", p, 10, "active", "email");
  for (int i = 0; i < 25; ++i) add("bulk", p, 1000 + i, "active");

  auto cs = assembler().fetch_open_commitments(p);
  ASSERT_EQ(cs.size(), 20u);
  EXPECT_EQ(cs[0].action_text, "soon");
  EXPECT_EQ(cs[1].action_text, "late");
  EXPECT_EQ(cs[0].project_name, "Acme");
  EXPECT_EQ(cs[0].status, "active");

  exec("DELETE FROM commitments WHERE action_text = 'bulk'");
  cs = assembler().fetch_open_commitments(p);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[2].action_text, "undated");
}

TEST_F(DealContextStore, TranscriptsMergeProvidersCutTextsAndReadParticipants) {
  const auto p = add_project("Acme");
  const auto other = add_project("Other");
  for (int i = 0; i < 12; ++i)
    add_meeting("g" + std::to_string(i), p, "gong", 1'700'000'000 + i * 1000, 119, R"(["Ann","Bob"])", "hello");
  for (int i = 0; i < 3; ++i)
    add_meeting("s" + std::to_string(i), p, "salesforce", 1'700'005'500 + i, std::nullopt,
                R"([{"name":"Cat","email":"cat@client.com"}])", "[Salesforce Call] notes");
  add_meeting("huge", other, "gong", 1'800'000'000, 60, std::nullopt, repeat("y", 150000));
  exec("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES ('huge', ?, 1)", p);

  auto ts = assembler().fetch_transcripts(p);
  ASSERT_EQ(ts.size(), 10u);
  EXPECT_EQ(ts[0].doc_id, "huge");  // tagged to the deal
  EXPECT_EQ(ts[0].duration_minutes, 1);
  // The cleaned source text is used, and no excerpt goes beyond the cap.
  EXPECT_LT(core::unicode::char_count(ts[0].text), 100000u);
  EXPECT_NE(ts[0].text.find("yyy"), std::string::npos);
  int crm = 0;
  for (const auto& t : ts) {
    if (t.doc_id->starts_with("s")) {
      ++crm;
      EXPECT_EQ(t.participants, (std::vector<std::string>{"Cat <cat@client.com>"}));
      EXPECT_EQ(t.duration_minutes, std::nullopt);
    } else if (t.doc_id->starts_with("g")) {
      EXPECT_EQ(t.participants, (std::vector<std::string>{"Ann", "Bob"}));
      EXPECT_EQ(t.duration_minutes, 1);
    }
  }
  EXPECT_EQ(crm, 3);
  for (std::size_t i = 1; i < ts.size(); ++i) EXPECT_GE(*ts[i - 1].started_at, *ts[i].started_at);
}

TEST_F(DealContextStore, SalesforceSnapshotTakesColumnsThenRawFields) {
  const auto p = add_project("Acme");
  core::Project project;
  project.id = p;
  EXPECT_EQ(assembler().fetch_salesforce_snapshot(project), std::nullopt);

  exec("INSERT INTO external_records (source_system, source_object, source_id, close_date, raw_json, mapped_project_id,"
       " last_seen_at, created_at, updated_at) VALUES ('salesforce', 'Opportunity', 'a', NULL, ?, ?, 10, 1, 1)",
       std::string(R"({"CloseDate":"2024-06-30","StageName":"Proposal","Amount":1200,"Owner":{"Name":"Olga"},)"
                   R"("Competitor__c":"Rival","Champion__c":7})"),
       p);
  auto s = assembler().fetch_salesforce_snapshot(project);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->close_date, "2024-06-30");
  EXPECT_EQ(s->stage, "Proposal");
  EXPECT_EQ(s->amount, 1200.0);
  EXPECT_EQ(s->owner_name, "Olga");
  EXPECT_EQ(s->competitor, "Rival");
  EXPECT_EQ(s->champion, std::nullopt);  // wrong JSON type

  // A newer record with its own columns and unreadable raw JSON.
  exec("INSERT INTO external_records (source_system, source_object, source_id, stage, amount, close_date, owner_name,"
       " raw_json, mapped_project_id, last_seen_at, created_at, updated_at)"
       " VALUES ('salesforce', 'Opportunity', 'b', 'Closed Won', 99.5, 1719705600, 'Nia', '{bad', ?, 20, 1, 1)",
       p);
  s = assembler().fetch_salesforce_snapshot(project);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (SalesforceSnapshot{99.5, "Closed Won", "2024-06-30", "Nia", std::nullopt, std::nullopt}));
}

TEST_F(DealContextStore, RecentChatsAreThisDealsLastWeekCutOnCharacters) {
  const auto p = add_project("Acme");
  const std::int64_t now = clock_.unix_seconds();
  auto thread = [&](const std::string& id, const std::string& scope) {
    exec("INSERT INTO chat_threads (id, scope_json, created_at, last_used_at) VALUES (?, ?, 1, 1)", id, scope);
  };
  thread("mine", R"({"scope_kind":"project","project_id":)" + std::to_string(p) + "}");
  thread("theirs", R"({"scope_kind":"project","project_id":)" + std::to_string(p + 1) + "}");
  thread("global", R"({"scope_kind":"global","project_id":)" + std::to_string(p) + "}");
  int n = 0;
  auto say = [&](const std::string& t, const std::string& content, std::int64_t at) {
    exec("INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES (?, ?, 'user', ?, ?)",
         "m" + std::to_string(n++), t, content, at);
  };
  const std::string exact = repeat("a", 300);
  const std::string straddle = repeat("b", 299) + "\xC3\xA9" + "tail";
  say("mine", exact, now - 10);
  say("mine", straddle, now - 20);
  say("mine", "old", now - 604800);
  say("theirs", "no", now - 5);
  say("global", "no", now - 5);

  auto chats = assembler().fetch_recent_chats(p);
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].content, exact);
  EXPECT_EQ(chats[0].created_at, now - 10);
  EXPECT_EQ(chats[1].content, repeat("b", 299) + "\xE2\x80\xA6");
}

// ---- reference snippets

class ReferenceSnippets : public DealContextStore {
 protected:
  void set_sources(std::vector<core::ReferenceSourceConfig> sources) {
    auto r = store::update_settings(store(), [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
      s.reference_sources = std::move(sources);
      return {};
    });
    ASSERT_TRUE(r) << r.error().text();
  }
  void attach(const std::string& source, const std::string& filename, const std::string& text, std::int64_t at) {
    ASSERT_TRUE(store::ensure_prompt_attachments_table(store()));
    exec("INSERT INTO prompt_attachments (owner_type, owner_id, filename, file_type, extracted_text, char_count,"
         " created_at) VALUES ('reference_source', ?, ?, 'txt', ?, ?, ?)",
         source, filename, text, static_cast<std::int64_t>(text.size()), at);
  }
  static core::ReferenceSourceConfig source(std::string id, bool enabled, std::vector<std::string> tags = {}) {
    core::ReferenceSourceConfig s;
    s.source_id = id;
    s.label = "Label " + id;
    s.enabled = enabled;
    s.tags = std::move(tags);
    return s;
  }
  testing::ScopedSecretStore secrets_;
};

TEST_F(ReferenceSnippets, EnabledSourcesInSettingsOrderAttachmentsOldestFirst) {
  testing::LogCapture logs;
  spdlog::set_level(spdlog::level::debug);
  set_sources({source("off", false)});
  attach("off", "hidden.txt", "hidden", 1);
  EXPECT_TRUE(load_reference_doc_snippets(store()).empty());
  EXPECT_TRUE(logs.contains(spdlog::level::debug, "load_reference_doc_snippets: loaded reference doc snippets"));
  EXPECT_TRUE(logs.contains("count=0"));

  set_sources({source("b", true, {"t1", "t2"}), source("off", false), source("a", true)});
  attach("b", "new.txt", " newest \n", 30);
  attach("b", "blank.txt", " \n\t ", 20);
  attach("b", "old.txt", "oldest", 10);
  attach("b", "gone.txt", "deleted", 5);
  exec("UPDATE prompt_attachments SET deleted_at = 40 WHERE filename = 'gone.txt'");
  attach("a", "a.txt", "from a", 1);

  auto snippets = load_reference_doc_snippets(store());
  ASSERT_EQ(snippets.size(), 3u);
  EXPECT_EQ(snippets[0], (ReferenceDocSnippet{"b", "Label b", {"t1", "t2"}, "old.txt", "oldest"}));
  EXPECT_EQ(snippets[1], (ReferenceDocSnippet{"b", "Label b", {"t1", "t2"}, "new.txt", "newest"}));
  EXPECT_EQ(snippets[2].source_id, "a");
}

TEST_F(ReferenceSnippets, UnreadableSettingsLogAndGiveNothing) {
  testing::LogCapture logs;
  spdlog::set_level(spdlog::level::debug);
  exec("DROP TABLE settings");
  EXPECT_TRUE(load_reference_doc_snippets(store()).empty());
  EXPECT_TRUE(logs.contains(spdlog::level::debug, "load_reference_doc_snippets: could not load settings: "));
}

TEST_F(ReferenceSnippets, ReadOnlyStoreStillListsDocuments) {
  set_sources({source("global", true)});
  attach("global", "doc.txt", "playbook", 1);
  store().pool()->close();

  store::PoolOptions options;
  options.connection.path = (dir_ / "parvix.db").string();
  options.connection.mode = store::OpenMode::ReadOnly;
  options.wal_journal = false;
  auto pool = store::Pool::open(options);
  ASSERT_TRUE(pool) << pool.error().text();
  auto read_only = store::ValidatedStore::from_pool(*pool);
  auto snippets = load_reference_doc_snippets(read_only);
  ASSERT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets[0].text, "playbook");
  (*pool)->close();
}

TEST_F(ReferenceSnippets, ReadOnlyStoreWithoutTheTableHasNoDocuments) {
  set_sources({source("global", true)});
  exec("DROP TABLE prompt_attachments");
  store().pool()->close();
  store::PoolOptions options;
  options.connection.path = (dir_ / "parvix.db").string();
  options.connection.mode = store::OpenMode::ReadOnly;
  options.wal_journal = false;
  auto pool = store::Pool::open(options);
  ASSERT_TRUE(pool) << pool.error().text();
  auto read_only = store::ValidatedStore::from_pool(*pool);
  auto listed = store::list_prompt_attachments(read_only, "reference_source", "global");
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(load_reference_doc_snippets(read_only).empty());
  (*pool)->close();
}

}  // namespace
}  // namespace parvix::pipelines
