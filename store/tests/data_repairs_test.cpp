// The data repairs that migrate runs after the seeds, and canonical issue topics.
#include <gtest/gtest.h>

#include "parvix/store/data_repairs.hpp"
#include "parvix/store/issue_topic.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/testing/log_capture.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must_ok;

TEST(IssueTopic, PhrasesThenDerivedTopics) {
  struct Case {
    std::string text;
    std::optional<std::string> topic;
  };
  const std::vector<Case> cases{
      {"Waiting on the MNDA from legal", "nda"},
      {"Payment terms are unclear", "pricing"},      // "payment terms" before "payment"
      {"Competitive bid due Friday", "procurement"},  // before "competitive"
      {"Weekly status update", std::nullopt},         // not an issue
      {"Out of office until Monday", std::nullopt},
      {"SOC 2 report requested", "security"},
      {"  Data migration blocked by missing export  \r\nsecond line", "data migration blocked by missing export"},
      {"Customer asked \"can you support SSO\" again", "customer asked"},
      {"Re: \"single sign-on for admins\"", "re: single sign-on for admins"},  // short part before the quote
      {"Ab.", std::nullopt},
      {"The integration with their warehouse keeps failing every night, causing a backlog",
       "the integration with their warehouse keeps failing every"},
      {"Integration fails —", "integration fails"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalize_issue_text(c.text), c.topic) << c.text;
}

TEST(RecipientAddresses, SplitsAndKeepsTheAddressOnly) {
  EXPECT_EQ(split_recipient_addresses("Jane Doe <JANE@Acme.COM>; bob@x.io,, Just A Name , \"Roe, Ann\" <ann@y.org>"),
            (std::vector<std::string>{"jane@acme.com", "bob@x.io", "ann@y.org"}));
  EXPECT_TRUE(split_recipient_addresses("").empty());
  EXPECT_TRUE(split_recipient_addresses("<>;  ,").empty());
}

class DataRepairs : public repo_test::RowsFixture {
 protected:
  void artifact(std::string_view message_id, const std::optional<std::string>& to,
                const std::optional<std::string>& cc) {
    exec("INSERT INTO artifacts (external_id, source, artifact_type, to_field, cc_field, created_at) "
         "VALUES (?, 'gmail', 'email', ?, ?, 1)",
         message_id, to, cc);
  }
  void document(std::string_view doc_id, const std::optional<std::string>& title) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, title, "
         "created_at) VALUES (?, 'transcript', 'meeting', ?, 1, '{}', ?, 1)",
         doc_id, doc_id, title);
  }
  void transcript(std::string_view doc_id, std::string_view provider, std::int64_t start, std::int64_t duration,
                  const std::optional<std::string>& text, const std::optional<std::string>& title = "Weekly Sync") {
    document(doc_id, title);
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, meeting_start_at, duration_seconds, "
         "transcript_text, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 1)",
         doc_id, provider, doc_id, start, duration, text);
  }
  void transcript_tag(std::string_view doc_id, std::int64_t project_id, bool automatic,
                      std::string_view reason = "identifier:match") {
    exec("INSERT INTO transcript_project_tags (doc_id, project_id, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, ?, ?, 1)",
         doc_id, project_id, automatic ? 1 : 0, reason);
  }
  std::int64_t runs_of(std::string_view target) {
    return *scalar<std::int64_t>("SELECT COUNT(*) FROM app_migration_runs WHERE target = ? AND success = 1", target);
  }
};

TEST_F(DataRepairs, RecipientsBackfillAddsEachAddressOnce) {
  auto m = email("m1");
  email("m2");  // no stored copy
  artifact("m1", "Jane Doe <JANE@acme.com>; bob@x.io, nobody", "carol@z.org");
  exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', 'Bob@X.io')", m);
  exec("DELETE FROM app_seed_history WHERE seed_key = ?", kRecipientsBackfillSeedKey);
  must_ok(backfill_email_recipients(store()));
  exec("DELETE FROM app_seed_history WHERE seed_key = ?", kRecipientsBackfillSeedKey);
  must_ok(backfill_email_recipients(store()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE recipient_type = 'to' AND email = 'jane@acme.com' "
                  "AND name IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE recipient_type = 'cc' AND email = 'carol@z.org'"), 1);
  EXPECT_TRUE(*scalar<std::int64_t>("SELECT COUNT(*) FROM app_seed_history WHERE seed_key = ?",
                                    kRecipientsBackfillSeedKey));
  // Gated: with the key recorded nothing more is added.
  artifact("m2", "late@acme.com", std::nullopt);
  must_ok(backfill_email_recipients(store()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients"), 3);
}

TEST_F(DataRepairs, TopicBackfillFillsEveryBatchAndEndsOnTextsWithoutTopic) {
  auto m = email("m1");
  {
    auto conn = store().acquire();
    ASSERT_TRUE(conn);
    auto tx = Transaction::begin(**conn);
    ASSERT_TRUE(tx);
    for (int i = 0; i < 2'500; ++i)
      ASSERT_TRUE((*tx)->execute("INSERT INTO graph_b_issues (email_id, issue_text, created_at) VALUES (?, ?, 1)", m,
                                 "Budget approval needed " + std::to_string(i)));
    // Texts that yield no topic; more than one batch of them must not loop.
    for (int i = 0; i < 1'200; ++i)
      ASSERT_TRUE((*tx)->execute("INSERT INTO graph_b_issues (email_id, issue_text, created_at) VALUES (?, ?, 1)", m,
                                 "status update " + std::to_string(i)));
    ASSERT_TRUE(tx->commit());
  }
  must_ok(backfill_issue_canonical_topics(store()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_issues WHERE canonical_topic = 'approval'"), 2'500);
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_issues WHERE canonical_topic IS NULL"), 1'200);
}

TEST_F(DataRepairs, TranscriptDedupeSupersedesCopiesOnceAndKeepsManualTags) {
  auto p = project("Acme");
  auto q = project("Other");
  transcript("gong-1", "gong", 1000, 1800, "hello");
  transcript("fathom-1", "fathom", 1000, 1800, std::nullopt, "  weekly sync ");
  transcript_tag("gong-1", p, true);
  transcript_tag("gong-1", q, false);
  // Without a Fathom copy: the one with text wins, then the lower id.
  transcript("b-import", "import", 5000, 600, "text");
  transcript("a-import", "import", 5000, 600, "");
  transcript("c-import", "import", 5000, 600, "text too");
  transcript("lone", "gong", 9000, 0, "zero duration is never grouped");
  transcript("lone-2", "gong", 9000, 0, "zero duration is never grouped");
  exec("DELETE FROM app_migration_runs WHERE target = ?", kTranscriptDedupeMarker);
  must_ok(backfill_dedupe_duplicate_transcripts(store()));

  auto links = [&] {
    std::vector<std::string> out;
    auto conn = store().acquire();
    auto st = (*conn)->prepare(
        "SELECT src_doc_id || '>' || dst_doc_id FROM document_links WHERE link_type = 'supersedes' "
        "AND confidence = 1.0 AND metadata_json = '{\"reason\":\"duplicate_meeting_dedupe\"}' ORDER BY 1");
    (void)st->for_each([&](const Row& r) { out.push_back(*r.get<std::string>(0)); });
    return out;
  };
  EXPECT_EQ(links(), (std::vector<std::string>{"a-import>b-import", "c-import>b-import", "gong-1>fathom-1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'gong-1' AND auto_tagged = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'gong-1'"), 1);
  EXPECT_EQ(runs_of(kTranscriptDedupeMarker), 1);

  // Once done, a later duplicate is left alone.
  transcript("gong-2", "gong", 1000, 1800, "copy");
  must_ok(backfill_dedupe_duplicate_transcripts(store()));
  EXPECT_EQ(links().size(), 3u);
}

TEST_F(DataRepairs, FailedRepairsLeaveNoMarkerAndRunAgain) {
  auto p = project("Acme");
  for (auto target : {kTranscriptDedupeMarker, kRegenerateSignalsMarker, kRecoverStrandedEmailsMarker})
    exec("DELETE FROM app_migration_runs WHERE target = ?", target);
  exec("INSERT INTO deal_score_fingerprints (project_id, kind, fingerprint, scored_at) VALUES (?, 'pulse', 'f', 1)", p);
  auto m = email("m1");
  exec("UPDATE emails SET processing_status = 'processed'");
  // Each repair's statement is made to fail once.
  exec("CREATE TRIGGER refuse_fp BEFORE DELETE ON deal_score_fingerprints BEGIN SELECT RAISE(ABORT, 'no'); END");
  exec("CREATE TRIGGER refuse_reset BEFORE UPDATE OF processing_status ON emails BEGIN SELECT RAISE(ABORT, 'no'); "
       "END");
  exec("CREATE TRIGGER refuse_link BEFORE INSERT ON document_links BEGIN SELECT RAISE(ABORT, 'no'); END");
  transcript("g", "gong", 1, 60, "x");
  transcript("f", "fathom", 1, 60, "x");
  {
    parvix::testing::LogCapture logs;
    must_ok(backfill_dedupe_duplicate_transcripts(store()));
    must_ok(regenerate_signals_once(store()));
    must_ok(recover_stranded_unextracted_emails_once(store()));
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "transcript dedupe: supersedes-link insert failed"));
    EXPECT_EQ(logs.count("runs again at the next start"), 3u);
  }
  EXPECT_EQ(runs_of(kTranscriptDedupeMarker), 0);
  EXPECT_EQ(runs_of(kRegenerateSignalsMarker), 0);
  EXPECT_EQ(runs_of(kRecoverStrandedEmailsMarker), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deal_score_fingerprints"), 1);

  for (auto t : {"refuse_fp", "refuse_reset", "refuse_link"}) exec(std::string("DROP TRIGGER ") + t);
  must_ok(store().migrate());  // the next start
  EXPECT_EQ(runs_of(kTranscriptDedupeMarker), 1);
  EXPECT_EQ(runs_of(kRegenerateSignalsMarker), 1);
  EXPECT_EQ(runs_of(kRecoverStrandedEmailsMarker), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deal_score_fingerprints"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_links"), 1);
  EXPECT_EQ(*scalar<std::string>("SELECT processing_status FROM emails WHERE id = ?", m), "pending");
}

TEST_F(DataRepairs, DoneMarkersKeepTheOneTimeRepairsFromRunningAgain) {
  auto p = project("Acme");
  exec("INSERT INTO deal_score_fingerprints (project_id, kind, fingerprint, scored_at) VALUES (?, 'pulse', 'f', 1)", p);
  must_ok(regenerate_signals_once(store()));  // the marker exists since migrate
  EXPECT_EQ(count("SELECT COUNT(*) FROM deal_score_fingerprints"), 1);
  // Only failed rows: it runs.
  exec("DELETE FROM app_migration_runs WHERE target = ?", kRegenerateSignalsMarker);
  exec("INSERT INTO app_migration_runs (target, target_kind, action, started_at, success) VALUES (?, 'data', 'x', "
       "'t', 0)",
       kRegenerateSignalsMarker);
  must_ok(regenerate_signals_once(store()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM deal_score_fingerprints"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_migration_runs WHERE target = 'regen_signals_at_risk_conflation_v2' AND "
                  "action = 'regenerate_signals' AND app_version = '0.1.0' AND triggered_by = 'startup'"),
            1);
}

TEST_F(DataRepairs, StrandedMailIsResetUnlessItHasExtractionOrIsSuperseded) {
  struct Case {
    std::string id;
    std::string extra;  // a statement for the mail's id, or empty
    bool reset;
  };
  const std::vector<Case> cases{
      {"bare", "", true},
      {"observed",
       "INSERT INTO graph_a_observations (email_id, observation_type, observation_text, created_at) VALUES (?, 't', "
       "'x', 1)",
       false},
      {"candidate",
       "INSERT INTO graph_a_candidates (email_id, candidate_type, candidate_text, created_at) VALUES (?, 't', 'x', 1)",
       false},
      {"graph-b-done", "INSERT INTO graph_b_processed (email_id, processed_at) VALUES (?, 1)", false},
      {"graph-b-retrying", "INSERT INTO graph_b_processed (email_id, processed_at, next_retry_at) VALUES (?, 1, 9)",
       true},
      {"superseded",
       "INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, created_at) VALUES (?, ?, "
       "'supersedes', 1)",
       false},
  };
  auto keeper = email("keeper");
  exec("UPDATE emails SET processing_status = 'processed' WHERE id = ?", keeper);
  exec("INSERT INTO graph_a_candidates (email_id, candidate_type, candidate_text, created_at) VALUES (?, 't', 'x', 1)",
       keeper);
  for (const auto& c : cases) {
    auto id = email(c.id);
    exec("UPDATE emails SET processing_status = 'processed' WHERE id = ?", id);
    if (c.extra.find("email_supersedes") != std::string::npos) exec(c.extra, id, keeper);
    else if (!c.extra.empty()) exec(c.extra, id);
  }
  exec("DELETE FROM app_migration_runs WHERE target = ?", kRecoverStrandedEmailsMarker);
  must_ok(recover_stranded_unextracted_emails_once(store()));
  for (const auto& c : cases)
    EXPECT_EQ(*scalar<std::string>("SELECT processing_status FROM emails WHERE source_message_id = ?", c.id),
              c.reset ? "pending" : "processed")
        << c.id;
}

TEST_F(DataRepairs, WeakMatchTagsGoOnlyWhereALinkTagNamesAnotherProject) {
  auto a = project("A");
  auto b = project("B");
  transcript("t1", "gong", 1, 60, "x");
  transcript("t2", "gong", 2, 60, "x");
  transcript("t3", "gong", 3, 60, "x");
  // (A link tag for the weak match's own project cannot exist: one tag per transcript and project.)
  transcript_tag("t1", a, true, "identifier:weak_match");
  transcript_tag("t1", b, true, "gong_opportunity_link");
  transcript_tag("t2", a, true, "identifier:weak_match");
  transcript_tag("t2", b, true, "fathom_account_link");
  transcript_tag("t3", a, true, "identifier:weak_match");  // no link tag at all
  transcript_tag("t3", b, false, "manual");
  backfill_channel_partner_tagging(store());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE reason_code = 'identifier:weak_match'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 't3'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 't2' AND reason_code = "
                  "'identifier:weak_match'"),
            0);
}

}  // namespace
}  // namespace parvix::store
