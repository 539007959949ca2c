// The mail indexer, signal indexing, re-indexing and the one-time mail backfills.
#include <gtest/gtest.h>

#include "parvix/core/email_identity.hpp"
#include "parvix/pipelines/email_indexer.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::email_indexer {
namespace {

using Opt = std::optional<std::string>;

class EmailIndexerTest : public parvix::testing::StoreTestBase {
 protected:
  void SetUp() override {
    StoreTestBase::SetUp();
    env_.unset("PARVIX_DISABLE_EMAIL_DEDUP").unset("PARVIX_EMAIL_DEDUP_MODE").unset("PARVIX_EMAIL_DEDUP_MAX_TIER");
  }
  void add_mail(std::int64_t id, Opt subject, Opt body, std::string direction = "incoming") {
    exec("INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
         "from_email, is_calendar_invite, created_at, updated_at) VALUES (?, 'gmail', ?, ?, 1000, ?, ?, "
         "'jane@acme.com', 0, 0, 0)",
         id, "msg-" + std::to_string(id), direction, subject, body);
  }
  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql).value_or(-1); }

  parvix::testing::ScopedEnv env_;
};

TEST_F(EmailIndexerTest, IndexWritesFeaturesChecksumAndIsRepeatable) {
  add_mail(1, std::nullopt, std::nullopt);
  index_email(store(), 1, {});
  EXPECT_EQ(scalar<std::string>("SELECT thread_key FROM email_features WHERE email_id = 1"), "(no subject)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features WHERE email_id = 1 AND clean_body_preview IS NULL AND "
                  "new_content_chars = 0 AND extractor_version = 3"),
            1);
  EXPECT_EQ(scalar<std::string>("SELECT body_checksum FROM emails WHERE id = 1"),
            core::email_identity::compute_email_identity("", "", false).body_hash);

  add_mail(2, "Deal", "We will send pricing by Friday.");
  index_email(store(), 2, {"Deal", "first", std::nullopt, "incoming"});
  index_email(store(), 2, {"Deal", "We will send pricing by Friday.", std::nullopt, "incoming"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features WHERE email_id = 2"), 1);
  EXPECT_EQ(count("SELECT has_commitment + has_date + is_late_stage_signal FROM email_features WHERE email_id = 2"), 3);
}

TEST_F(EmailIndexerTest, DirectionDecidesFingerprintButNotChecksum) {
  EXPECT_TRUE(is_outgoing("OutGoing"));
  EXPECT_FALSE(is_outgoing("outgoing "));
  EXPECT_FALSE(is_outgoing(std::nullopt));
  add_mail(1, "Hi", "Same body", "incoming");
  add_mail(2, "Hi", "Same body", "outgoing");
  index_email(store(), 1, {"Hi", "Same body", std::nullopt, "incoming"});
  index_email(store(), 2, {"Hi", "Same body", std::nullopt, "OUTGOING"});
  EXPECT_EQ(count("SELECT COUNT(DISTINCT body_checksum) FROM emails"), 1);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT content_fingerprint) FROM email_features"), 2);
}

TEST_F(EmailIndexerTest, PreviewKeepsFirst4000CharactersAndExclusionsOnlyTouchFlags) {
  std::string body;
  for (int i = 0; i < 4001; ++i) body += "é";
  add_mail(1, "x", body);
  index_email(store(), 1, {"x", body, std::nullopt, std::nullopt});
  EXPECT_EQ(count("SELECT LENGTH(clean_body_preview) FROM email_features WHERE email_id = 1"), 4000);
  EXPECT_EQ(count("SELECT new_content_chars FROM email_features WHERE email_id = 1"), 4001);

  add_mail(2, "Plan", "The order form is ready");
  const std::vector<core::VocabularyExclusion> ex{{"order form", true, std::nullopt}};
  index_email_with_exclusions(store(), ex, 2, {"Plan", "The order form is ready", std::nullopt, std::nullopt});
  EXPECT_EQ(count("SELECT is_late_stage_signal FROM email_features WHERE email_id = 2"), 0);
  auto fp = scalar<std::string>("SELECT content_fingerprint FROM email_features WHERE email_id = 2");
  index_email_with_exclusions(store(), {}, 2, {"Plan", "The order form is ready", std::nullopt, std::nullopt});
  EXPECT_EQ(count("SELECT is_late_stage_signal FROM email_features WHERE email_id = 2"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT content_fingerprint FROM email_features WHERE email_id = 2"), fp);
}

TEST_F(EmailIndexerTest, DuplicateCopiesAreResolvedAfterIndexing) {
  add_mail(1, "Quarterly plan", "Let us meet on Tuesday to go through the plan in detail.");
  add_mail(2, "Quarterly plan", "Let us meet on Tuesday to go through the plan in detail.");
  exec("UPDATE emails SET internet_message_id = '<same@x>' WHERE id IN (1, 2)");
  for (std::int64_t id : {1, 2})
    index_email(store(), id,
                {"Quarterly plan", "Let us meet on Tuesday to go through the plan in detail.", std::nullopt, "incoming"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_supersedes WHERE link_type = 'supersedes'"), 1);
}

TEST_F(EmailIndexerTest, FailuresAreLoggedNotReturned) {
  parvix::testing::LogCapture logs;
  exec("DROP TABLE email_features");
  add_mail(1, "x", "y");
  index_email(store(), 1, {"x", "y", std::nullopt, std::nullopt});
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "email_indexer: feature persist failed for email_id=1: "));
  EXPECT_FALSE(scalar<std::string>("SELECT body_checksum FROM emails WHERE id = 1").value_or("").empty());
}

TEST_F(EmailIndexerTest, ReindexAllPagesByIdAndSkipsEmptyMail) {
  auto empty = reindex_all_emails(store());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (ReindexSummary{0, 0, 0}));
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
       "INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
       "is_calendar_invite, created_at, updated_at) SELECT i, 'gmail', 'm' || i, 'incoming', 1000, 'Mail ' || i, "
       "'Body number ' || i, 0, 0, 0 FROM n");
  exec("UPDATE emails SET subject = '', body_preview = NULL WHERE id = 7");
  exec("UPDATE emails SET subject = '', body_preview = NULL WHERE id = 8");
  exec("INSERT INTO artifacts (external_id, source, artifact_type, content, created_at) VALUES ('m8', 'gmail', "
       "'email', 'Artifact body', 0)");
  exec("UPDATE emails SET subject = '  ', body_preview = ' ' WHERE id = 9");
  auto all = reindex_all_emails(store());
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, (ReindexSummary{1001, 1000, 1}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 1000);
  EXPECT_EQ(scalar<std::string>("SELECT clean_body_preview FROM email_features WHERE email_id = 8"), "Artifact body");
  EXPECT_EQ(core::json::to_compact(*all), R"({"scanned":1001,"indexed":1000,"skipped":1})");
}

TEST_F(EmailIndexerTest, IndexIdsInChunksCountsOnlyFoundMail) {
  EXPECT_EQ(index_and_resolve_email_ids(store(), {}), 0u);
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 1; i <= 450; ++i) {
    if (i <= 300) add_mail(i, "s", std::nullopt);
    ids.push_back(i);
  }
  EXPECT_EQ(index_and_resolve_email_ids(store(), ids), 300u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 300);
}

TEST_F(EmailIndexerTest, ProjectReindexAlsoWritesSignals) {
  exec("INSERT INTO projects (id, name, project_type, created_at, updated_at) VALUES (5, 'P', 'deal', 0, 0)");
  add_mail(1, "Blocked on legal?", "We are blocked by legal review.\nWe decided to go ahead.");
  add_mail(2, "", std::nullopt);
  exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, 5, 0), (2, 5, 0)");
  auto s = reindex_project_emails(store(), 5);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, (ReindexSummary{2, 1, 1}));
  EXPECT_EQ(scalar<std::string>("SELECT extractor_kind || '/' || extractor_version FROM email_signals WHERE email_id = 1"),
            "signal_engine:default_v1/1.1.0");
  index_email_signals(store(), 1, "Blocked on legal?", "We are blocked by legal review.\nWe decided to go ahead.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_signals"), 1);
  index_email_signals(store(), 2, " ", std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_signals"), 1);
}

TEST_F(EmailIndexerTest, DedupBackfillRunsOncePerMode) {
  add_mail(1, "a", "b");
  env_.set("PARVIX_EMAIL_DEDUP_MODE", "off");
  email_dedup_backfill_with_marker(store(), "email_dedup_backfill_v1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_migration_runs WHERE target LIKE 'email_dedup%'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 0);
  env_.set("PARVIX_EMAIL_DEDUP_MODE", "shadow");
  email_dedup_backfill_with_marker(store(), "email_dedup_backfill_v1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 1);
  exec("DELETE FROM email_features");
  email_dedup_backfill_with_marker(store(), "email_dedup_backfill_v1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 0);  // marker found
  env_.unset("PARVIX_EMAIL_DEDUP_MODE");
  email_dedup_backfill_with_marker(store(), "email_dedup_backfill_v1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_migration_runs WHERE success = 1 AND action = 'email_dedup_backfill' AND "
                  "target IN ('email_dedup_backfill_v1_shadow', 'email_dedup_backfill_v1_enforce')"),
            2);
}

TEST_F(EmailIndexerTest, ReembedDropsOnlyQuoteHeavyVectorsOnce) {
  struct Case {
    std::int64_t id;
    std::int64_t new_chars;
    std::size_t body_len;
    bool candidate;
  };
  const Case cases[] = {{1, 600, 1250, true}, {2, 600, 1150, false}, {3, 300, 750, false}, {4, 0, 1250, false},
                        {5, 600, 1250, false}};
  for (const auto& c : cases) {
    add_mail(c.id, "s", std::string(c.body_len, 'a'));
    exec("INSERT INTO email_features (email_id, thread_key, new_content_chars, computed_at) VALUES (?, 's', ?, 0)",
         c.id, c.new_chars);
    exec("INSERT INTO email_vectors_raw (email_id, embedding_dim, embedding, created_at, updated_at) VALUES (?, 1, x'00000000', 0, 0)", c.id);
  }
  exec("INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, created_at) VALUES (5, 1, "
       "'supersedes', 0)");
  email_reembed_quote_heavy_once(store(), "email_reembed_clean_bodies_v1");
  for (const auto& c : cases)
    EXPECT_EQ(count(("SELECT COUNT(*) FROM email_vectors_raw WHERE email_id = " + std::to_string(c.id)).c_str()),
              c.candidate ? 0 : 1)
        << c.id;
  exec("DELETE FROM email_features WHERE email_id = 1");
  exec("INSERT INTO email_features (email_id, thread_key, new_content_chars, computed_at) VALUES (1, 's', 600, 0)");
  exec("INSERT INTO email_vectors_raw (email_id, embedding_dim, embedding, created_at, updated_at) VALUES (1, 1, x'00000000', 0, 0)");
  email_reembed_quote_heavy_once(store(), "email_reembed_clean_bodies_v1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_vectors_raw WHERE email_id = 1"), 1);
}

}  // namespace
}  // namespace parvix::pipelines::email_indexer
