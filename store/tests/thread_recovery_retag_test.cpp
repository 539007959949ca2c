// CRM thread-recovery state and lookups; re-tag plans after the triggers fire.
#include <gtest/gtest.h>

#include "parvix/store/retag.hpp"
#include "parvix/store/thread_recovery.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;

class ThreadRecovery : public repo_test::RowsFixture {
 protected:
  std::string state(std::int64_t anchor) {
    return scalar<std::string>(
               "SELECT anchor_message_id || '|' || COALESCE(project_id, '-') || '|' || "
               "COALESCE(mailbox_thread_id, '-') || '|' || COALESCE(local_done_at, '-') || '|' || "
               "COALESCE(last_remote_at, '-') || '|' || COALESCE(remote_status, '-') || '|' || remote_fetched || '|' "
               "|| siblings_tagged || '|' || conflicts || '|' || updated_at "
               "FROM crm_thread_recovery_state WHERE anchor_email_id = ?",
               anchor)
        .value_or("none");
  }
};

TEST_F(ThreadRecovery, StateMergesWithoutLosingFacts) {
  auto anchor = email("a1");
  auto deal = project("Deal"), other = project("Other");
  clock_.set_unix_seconds(100);
  must(upsert_thread_recovery_state(store(), anchor, "<x@y>",
                                    {.project_id = deal, .mailbox_thread_id = "t1", .siblings_tagged = 3,
                                     .mark_local_done = true}));
  EXPECT_EQ(state(anchor), "<x@y>|" + std::to_string(deal) + "|t1|100|-|-|0|3|0|100");
  clock_.set_unix_seconds(200);
  must(upsert_thread_recovery_state(store(), anchor, "<changed@y>",
                                    {.remote_status = "throttled", .remote_fetched = 1, .siblings_tagged = 2,
                                     .conflicts = 1, .mark_remote_attempt = true}));
  EXPECT_EQ(state(anchor), "<x@y>|" + std::to_string(deal) + "|t1|100|200|throttled|1|5|1|200");
  must(upsert_thread_recovery_state(store(), anchor, "<x@y>", {.project_id = other}));
  EXPECT_EQ(state(anchor), "<x@y>|" + std::to_string(other) + "|t1|100|200|throttled|1|5|1|200");
}

TEST_F(ThreadRecovery, Lookups) {
  auto a = email("m-a"), b = email("m-b"), c = email("m-c");
  EXPECT_EQ(must(email_id_by_source_message_id(store(), "m-b")), b);
  EXPECT_EQ(must(email_id_by_source_message_id(store(), "none")), std::nullopt);

  auto deal = project("Deal"), other = project("Other");
  tag(a, deal, false);
  tag(b, deal, false);
  tag(c, other, true);
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, created_at) VALUES (?, NULL, 0, 1)", c);
  std::vector<std::int64_t> ids{a, b, c};
  EXPECT_EQ(must(user_tagged_projects_for_emails(store(), ids)), (std::vector<std::int64_t>{deal}));
  EXPECT_TRUE(must(user_tagged_projects_for_emails(store(), {})).empty());

  auto copy = [&](std::string_view source_message_id, std::string_view kind, std::optional<std::string> thread,
                  std::int64_t ts) {
    exec("INSERT INTO emails (source_kind, source_message_id, direction, internet_message_id, thread_id, effective_ts,"
         " created_at, updated_at) VALUES (?, ?, 'incoming', 'abc@host.com', ?, ?, 1, 1)",
         kind, source_message_id, thread, ts);
    return *scalar<std::int64_t>("SELECT id FROM emails WHERE source_message_id = ?", source_message_id);
  };
  copy("sf", "salesforce", "sf-thread", 900);
  copy("sf-capital", "Salesforce", "sf-thread", 950);
  copy("newer-no-thread", "gmail", std::nullopt, 500);
  auto threaded = copy("older-threaded", "graph", "conv-1", 100);
  std::vector<std::string> asked{" <ABC@Host.com> "};
  EXPECT_EQ(must(find_mailbox_twin_by_message_ids(store(), asked)),
            (MailboxTwin{threaded, "graph", std::string("conv-1")}));
  std::vector<std::string> blank{"  ", ""};
  EXPECT_EQ(must(find_mailbox_twin_by_message_ids(store(), blank)), std::nullopt);
}

class RetagPlans : public repo_test::RowsFixture {
 protected:
  void SetUp() override {
    RowsFixture::SetUp();
    clock_.set_unix_seconds(1'000'000);
  }
  void call(std::string_view doc_id, std::string_view provider) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
         "created_at) VALUES (?, 'transcript', ?, ?, 1, '{}', 1)",
         doc_id, provider, doc_id);
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, created_at, updated_at) VALUES (?, ?, ?, 1, 1)",
         doc_id, provider, doc_id);
  }
  RetagPlan plan(std::string_view pass, std::string_view provider) { return must(retag_plan(store(), pass, provider)); }
  void run(std::string_view pass, std::string_view provider) { finish_retag(store(), pass, provider, plan(pass, provider)); }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    auto conn = store().acquire();
    auto st = (*conn)->prepare("SELECT doc_id FROM retag_queue ORDER BY id");
    (void)st->for_each([&](const Row& r) { out.push_back(*r.get<std::string>(0)); });
    return out;
  }
};

TEST_F(RetagPlans, FullThenQueuedThenNothing) {
  call("g1", "gong");
  auto first = plan("gong", "gong");
  EXPECT_EQ(first.scope, RetagPlan::Scope::Full);
  EXPECT_TRUE(first.full_run);
  EXPECT_TRUE(first.recheck_participants);
  EXPECT_EQ(first.seen_gong_calls, 1);
  finish_retag(store(), "gong", "gong", first);
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_full_at FROM retag_state WHERE pass = 'gong'"), 1'000'000);
  EXPECT_TRUE(queued().empty());

  EXPECT_EQ(plan("gong", "gong").scope, RetagPlan::Scope::Nothing);
  call("f1", "fathom");
  call("g2", "gong");
  auto second = plan("gong", "gong");
  EXPECT_EQ(second.scope, RetagPlan::Scope::Queued);
  EXPECT_EQ(second.upto, second.watermark);
  EXPECT_TRUE(second.recheck_participants);  // a new Gong call
  EXPECT_FALSE(second.full_run);
  exec("DELETE FROM documents WHERE doc_id = 'f1'");  // a deleted call
  exec("INSERT INTO retag_queue (doc_id) VALUES ('gone')");  // queued after the plan was made
  call("f2", "fathom");
  finish_retag(store(), "gong", "gong", second);
  // Rows of the Gong call and of the deleted call up to the watermark go; later ones stay.
  EXPECT_EQ(queued(), (std::vector<std::string>{"gone", "f2"}));

  // The Fathom pass never ran incrementally: full.
  run("fathom", "fathom");
  EXPECT_TRUE(queued().empty());
  exec("UPDATE companies SET domains = '[\"x.com\"]'");
  exec("INSERT INTO companies (name, domains, type, created_at, updated_at) VALUES ('C', '[\"c.com\"]', 'x', 1, 1)");
  auto gong = plan("gong", "gong");
  EXPECT_EQ(gong.scope, RetagPlan::Scope::Nothing);
  EXPECT_TRUE(gong.recheck_participants);
  EXPECT_FALSE(plan("fathom", "fathom").recheck_participants);

  // A new deal record makes the next run full whatever the queue holds.
  exec("INSERT INTO external_records (source_system, source_object, source_id, last_seen_at, created_at, updated_at) "
       "VALUES ('salesforce', 'deal', 'D1', 1, 1, 1)");
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Full);
  run("fathom", "fathom");
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Nothing);
}

TEST_F(RetagPlans, SwitchesAndInterval) {
  run("fathom", "fathom");
  testing::ScopedEnv env;
  env.set("PARVIX_RETAG_INCREMENTAL", " 0 ");
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Full);
  env.set("PARVIX_RETAG_INCREMENTAL", "false");
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Nothing);

  for (const char* bad : {"0", "-5", "abc"}) {
    env.set("PARVIX_RETAG_FULL_EVERY_HOURS", bad);
    EXPECT_EQ(retag::full_every_secs(), 86400) << bad;
  }
  env.set("PARVIX_RETAG_FULL_EVERY_HOURS", "2");
  clock_.set_unix_seconds(1'000'000 + 7199);
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Nothing);
  clock_.set_unix_seconds(1'000'000 + 7200);
  EXPECT_EQ(plan("fathom", "fathom").scope, RetagPlan::Scope::Full);
}

TEST_F(RetagPlans, LostStateWriteIsLoggedAndRepeated) {
  exec("CREATE TRIGGER block_state_insert BEFORE INSERT ON retag_state BEGIN SELECT RAISE(ABORT, 'blocked'); END");
  testing::LogCapture logs;
  run("gong", "gong");
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "re-tag: could not save what this run saw; the next run repeats it"));
  EXPECT_EQ(plan("gong", "gong").scope, RetagPlan::Scope::Full);
}

}  // namespace
}  // namespace parvix::store
