// The freshness assessment of a project-scoped chat context over a seeded store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_answer_freshness.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

using retrieval::types::ChatChunk;

ChatChunk mail_chunk(std::string source_id, std::int64_t created_at) {
  return ChatChunk{.chunk_id = "email-" + source_id, .source_type = "email", .source_id = source_id,
                   .text = "t", .created_at = created_at};
}

class ChatFreshness : public test::ChatRetrievalStoreTest {
 protected:
  void SetUp() override {
    ChatRetrievalStoreTest::SetUp();
    env_.unset("PARVIX_CHAT_FRESHNESS_TRACE");
    add_project(10, "Acme renewal");
    now_ = clock_.unix_seconds();
  }
  std::optional<ContextFreshness> assess(const std::vector<ChatChunk>& chunks) {
    return assess_project_freshness(store(), 10, chunks, true, false);
  }
  // kind, level, source, message of the freshness rows, oldest first.
  std::vector<std::vector<std::string>> telemetry() {
    std::vector<std::vector<std::string>> out;
    const auto& pool = store().telemetry_pool() ? store().telemetry_pool() : store().pool();
    auto conn = pool->acquire();
    EXPECT_TRUE(conn);
    auto st = (*conn)->prepare(
        "SELECT kind, level, source, message FROM telemetry_events WHERE kind = 'chat_freshness' ORDER BY id");
    EXPECT_TRUE(st);
    (void)st->for_each([&](const store::Row& r) {
      out.push_back({*r.get<std::string>(0), *r.get<std::string>(1), *r.get<std::string>(2), *r.get<std::string>(3)});
    });
    return out;
  }
  testing::ScopedEnv env_;
  std::int64_t now_ = 0;
};

TEST_F(ChatFreshness, TraceSwitch) {
  struct Case {
    const char* value;
    bool runs;
  } cases[] = {{" 0 ", false}, {"0", false}, {"false", true}, {"off", true}, {"", true}};
  for (const auto& c : cases) {
    env_.set("PARVIX_CHAT_FRESHNESS_TRACE", c.value);
    EXPECT_EQ(freshness_trace_enabled(), c.runs) << c.value;
    EXPECT_EQ(assess({}).has_value(), c.runs) << c.value;
  }
}

TEST_F(ChatFreshness, ProjectWithoutMailHasNoLagAndAnInfoRow) {
  auto f = assess({mail_chunk("7", now_ - 50)});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->newest_project_email_ts, std::nullopt);
  EXPECT_EQ(f->project_email_count, 0);
  EXPECT_EQ(f->lag_secs, 0);
  EXPECT_EQ(f->brief_age_secs, std::nullopt);
  const auto rows = telemetry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "info");
  EXPECT_EQ(rows[0][2], "chat_freshness");
  // Keys in their documented order, nulls written out.
  EXPECT_EQ(rows[0][3],
            R"({"project_id":10,"deep_context":true,"full_corpus":false,"selected_chunks":1,"context_email_count":1,)"
            R"("context_transcript_count":0,"newest_context_email_ts":)" +
                std::to_string(now_ - 50) +
                R"(,"newest_project_email_ts":null,"project_email_count":0,"newer_emails_not_in_context":0,)"
                R"("emails_missing_vectors":0,"brief_age_secs":null,"lag_secs":0})");
}

TEST_F(ChatFreshness, ContextWithoutMailLagsByTheNewestMailsAge) {
  add_mail(1, now_ - 3000);
  add_mail(2, now_ - 1000);
  tag(1, 10);
  tag(2, 10);
  exec("INSERT INTO proactive_insights (insight_type, policy_key, target_id, project_id, content_json, generated_at) "
       "VALUES ('deal_brief', 'k', '10', 10, '{}', ?)",
       now_ + 500);  // generated "in the future": age 0
  const auto f = assess({ChatChunk{.chunk_id = "t1", .source_type = "transcript", .source_id = "d", .text = "x"}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->context_transcript_count, 1u);
  EXPECT_EQ(f->newest_project_email_ts, now_ - 1000);
  EXPECT_EQ(f->project_email_count, 2);
  EXPECT_EQ(f->newer_emails_not_in_context, 2);
  EXPECT_EQ(f->emails_missing_vectors, 2);
  EXPECT_EQ(f->lag_secs, 1000);
  EXPECT_EQ(f->brief_age_secs, 0);
  ASSERT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(telemetry()[0][1], "warn");
}

TEST_F(ChatFreshness, ContextMailsCountedAgainstTheProjectsMail) {
  for (std::int64_t id = 1; id <= 4; ++id) {
    add_mail(id, now_ - 1000 * (5 - id));  // 1 oldest, 4 newest
    tag(id, 10);
  }
  add_mail(5, now_);  // auto mail: not scanned
  tag(5, 10);
  set_features(5, true, 100);
  exec("INSERT INTO email_vectors_raw (email_id, embedding, created_at, updated_at) VALUES (3, x'00', 0, 0)");
  exec("INSERT INTO proactive_insights (insight_type, policy_key, target_id, project_id, content_json, generated_at) "
       "VALUES ('deal_brief', 'k', '10', 10, '{}', ?)",
       now_ - 60);
  // Mail 2 is in the context; a chunk whose id is not a number counts only for the time.
  const auto f = assess({mail_chunk("2", now_ - 3000), mail_chunk("msg-x", now_ - 2500), mail_chunk("+4", 0)});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->context_email_count, 2u);  // 2 and +4
  EXPECT_EQ(f->newest_context_email_ts, now_ - 2500);
  EXPECT_EQ(f->project_email_count, 4);
  EXPECT_EQ(f->newer_emails_not_in_context, 1);  // 3 (4 is in the context, 1 and 2 are older)
  EXPECT_EQ(f->emails_missing_vectors, 3);
  EXPECT_EQ(f->lag_secs, 1500);  // newest project mail (now-1000) minus newest context (now-2500)
  EXPECT_EQ(f->brief_age_secs, 60);

  // A context mail newer than every project mail: no negative lag.
  const auto newer = assess({mail_chunk("9", now_ + 100)});
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->lag_secs, 0);
  EXPECT_EQ(newer->newer_emails_not_in_context, 0);
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
