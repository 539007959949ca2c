// Graph B processing state, topic resolution, issue topics, fact texts and the
// suggested-action refresh.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "parvix/store/graph_b_state.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class GraphBState : public StoreFixture {
 protected:
  std::int64_t mail(std::string id) {
    CanonicalEmailUpsert m;
    m.source_kind = "graph";
    m.source_message_id = std::move(id);
    return must(upsert_canonical_email(store(), m));
  }
  std::optional<std::int64_t> attempts(std::int64_t id) {
    return scalar<std::int64_t>("SELECT attempts FROM graph_b_processed WHERE email_id = ?", id);
  }
  std::optional<std::int64_t> next_retry(std::int64_t id) {
    return scalar<std::optional<std::int64_t>>("SELECT next_retry_at FROM graph_b_processed WHERE email_id = ?", id)
        .value_or(std::nullopt);
  }
};

TEST_F(GraphBState, FailuresBackOffAndNeverUndoSuccess) {
  auto now = clock_.unix_seconds();
  auto m = mail("a");
  const std::int64_t hard_delays[] = {60, 120, 240, 480, 21'600, 21'600};
  for (std::size_t i = 0; i < std::size(hard_delays); ++i) {
    must(record_graph_b_failure(store(), m, GraphBFailureClass::hard(), "boom"));
    EXPECT_EQ(attempts(m), std::min<std::int64_t>(i + 1, 6));
    EXPECT_EQ(next_retry(m), now + hard_delays[i]) << i;
  }
  must(record_graph_b_failure(store(), m, GraphBFailureClass::quota_exhausted(), "quota"));
  EXPECT_EQ(attempts(m), 6);
  EXPECT_EQ(next_retry(m), now + 600);
  must(record_graph_b_failure(store(), m, GraphBFailureClass::retry_after(0), "slow"));
  EXPECT_EQ(next_retry(m), now + 60);
  must(record_graph_b_failure(store(), m, GraphBFailureClass::retry_after(7), "slow"));
  EXPECT_EQ(next_retry(m), now + 7);

  auto fresh = mail("b");
  must(record_graph_b_failure(store(), fresh, GraphBFailureClass::transient(), std::string(600, 'x')));
  EXPECT_EQ(attempts(fresh), 0);
  EXPECT_EQ(scalar<std::string>("SELECT last_error FROM graph_b_processed WHERE email_id = ?", fresh)->size(), 500u);
  EXPECT_EQ(scalar<std::optional<std::string>>("SELECT extractor_version FROM graph_b_processed WHERE email_id = ?",
                                               fresh),
            std::optional<std::optional<std::string>>(std::optional<std::string>()));

  std::vector<std::int64_t> both{m, fresh};
  must(mark_graph_b_processed(store(), both, "unified_v1"));
  must(record_graph_b_failure(store(), m, GraphBFailureClass::hard(), "late"));
  EXPECT_EQ(attempts(m), 0);
  EXPECT_EQ(next_retry(m), std::nullopt);
  EXPECT_EQ(scalar<std::string>("SELECT extractor_version FROM graph_b_processed WHERE email_id = ?", m), "unified_v1");
}

TEST_F(GraphBState, MarkProcessedAndResolveTopic) {
  auto a = mail("a");
  auto b = mail("b");
  std::vector<std::int64_t> ids{a, b, 424242};
  EXPECT_EQ(must(mark_emails_as_processed(store(), ids)), 2);
  EXPECT_EQ(must(mark_emails_as_processed(store(), {})), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails WHERE processing_status = 'processed'"), 2);

  exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
       "VALUES ('P', 'P', 'Active', 'Deal', '[]', 1, 1)");
  auto p = *scalar<std::int64_t>("SELECT id FROM projects");
  exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (?, ?, 1)", a, p);
  exec("INSERT INTO graph_b_issues (email_id, issue_text, status, canonical_topic, created_at) VALUES "
       "(?1, 'nda 1', NULL, 'nda', 1), (?1, 'nda 2', 'dismissed', 'nda', 1), (?2, 'nda 3', 'open', 'nda', 1)",
       a, b);
  exec("INSERT INTO signal_ledger (project_id, canonical_type, profile, polarity, state, first_seen_at, "
       "last_changed_at, created_at, updated_at) VALUES (?, 'issue_nda', 'sales', 'risk', 'open', 1, 1, 1, 1)",
       p);
  EXPECT_EQ(must(apply_resolution_for_topic(store(), p, "nda", b)), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_issues WHERE status = 'resolved'"), 1);
  auto now = clock_.unix_seconds();
  EXPECT_EQ(scalar<std::string>("SELECT evidence_refs_json FROM signal_ledger"),
            "{\"as_of\":" + std::to_string(now) + ",\"issue_topic\":\"nda\"}");
  EXPECT_EQ(scalar<std::string>("SELECT mitigated_by_json FROM signal_ledger"),
            "{\"resolved_by_email_id\":" + std::to_string(b) + "}");
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_changed_at FROM signal_ledger"), now);
  clock_.advance(std::chrono::seconds(10));
  EXPECT_EQ(must(apply_resolution_for_topic(store(), p, "nda", b)), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_changed_at FROM signal_ledger"), now);
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM signal_ledger"), now + 10);
}

TEST(IssueTopics, PhrasesThenDerivedTopic) {
  struct Case {
    std::string_view text;
    std::optional<std::string> topic;
  } cases[] = {
      {"Waiting on MUTUAL NDA signature", "nda"},
      {"Status update on the NDA", std::nullopt},
      {"Need photos for the deck", "tos"},
      {"Payment terms unclear", "pricing"},
      {"Customer wants \"fast\" response", "customer wants"},
      {"Ask \"Bob\" now", "ask bob now"},
      {"xy", std::nullopt},
      {"Firmware rollout blocked\r\nsecond line says more", "firmware rollout blocked"},
      {"Firmware rollout blocked:  ", "firmware rollout blocked"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalize_issue_text(c.text), c.topic) << c.text;
  std::string long_line;
  for (int i = 0; i < 80; ++i) long_line += "word, ";
  auto topic = canonicalize_issue_text(long_line);
  ASSERT_TRUE(topic);
  EXPECT_LE(topic->size(), 60u);
  EXPECT_TRUE(topic->ends_with("word")) << *topic;
}

TEST(FactText, CleansMarkupAndRejectsNoise) {
  struct Case {
    std::string_view text;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"<p>Send the <b>signed</b> order&nbsp;form</p>", "Send the signed order form"},
      {"&amp;lt;b&amp;gt; tag stays literal here", "<b> tag stays literal here"},
      {"\"`Renewal due next quarter'\"", "Renewal due next quarter"},
      {"2025-03-14 10:00", std::nullopt},
      {"Singleword", std::nullopt},
      {"short", std::nullopt},
      {"font-family: Arial; please review", std::nullopt},
      {"See class=\"x\" for details", std::nullopt},
      {"Deal closes <unclosed tag and more", "Deal closes"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_graph_b_fact_text(c.text), c.cleaned) << c.text;
}

class SuggestedActions : public GraphBState {
 protected:
  void rule(std::string_view id, std::string_view action_type, std::string_view params, double threshold,
            std::string_view name = "Rule") {
    exec("INSERT INTO prompt_rules (rule_id, name, is_enabled, execution_mode, applies_to, gating_policy, "
         "prompt_text, action_type, action_params_json, guardrail_keywords_json, match_threshold, created_at, "
         "updated_at) VALUES (?, ?, 1, '\"manual\"', '\"inbox\"', '\"normal\"', 'p', ?, ?, '[]', ?, 1, 1)",
         id, name, action_type, params, threshold);
  }
  void run(std::string_view run_id, std::string_view rule_id, std::string_view message_id, std::string_view status,
           std::optional<double> confidence, std::optional<std::string> output = std::nullopt) {
    exec("INSERT INTO prompt_rule_runs (run_id, rule_id, message_id, direction, folder, evaluation_status, "
         "evaluation_confidence, prompt_version, input_digest, llm_output_json, started_at) "
         "VALUES (?, ?, ?, 'incoming', 'inbox', ?, ?, 'v1', 'd', ?, 1)",
         run_id, rule_id, message_id, status, confidence, output);
  }
  std::optional<std::string> action_of(std::int64_t id) {
    return scalar<std::optional<std::string>>("SELECT suggested_action_json FROM email_computed_cache WHERE email_id = ?",
                                              id)
        .value_or(std::nullopt);
  }
};

TEST_F(SuggestedActions, ChoosesBestCandidatePerMail) {
  auto agent = mail("m-agent");
  auto fwd = mail("m-fwd");
  auto moved = mail("m-move");
  auto meeting = mail("m-meet");
  auto task = mail("m-task");
  auto none = mail("m-none");
  rule("r-fwd", "\"forward\"", R"({"to":["boss@x.com","b@x.com"]})", 0.5);
  rule("r-move", "\"move\"", "not json at all", 0.9);
  rule("r-meet", "\"create_meeting\"", "{}", 0.1, "  ");
  run("1", "r-fwd", "m-agent", "matched", 0.9);
  run("2", "r-fwd", "m-fwd", "matched", 0.8);
  run("3", "r-move", "m-fwd", "not_matched", 0.95, R"({"match":0})");
  run("4", "r-move", "m-move", "not_matched", std::nullopt, R"({"match":1})");
  run("5", "r-meet", "m-meet", "matched", 0.7, R"({"meeting":{"start":"Mon 10:00","attendees":["a","b"]}})");
  exec("INSERT INTO proactive_insights (insight_type, policy_key, target_id, content_json, generated_at) "
       "VALUES ('email_reply_draft', 'k', ?, '{\"draft\":\"Hi there\"}', 1)",
       std::to_string(agent));
  exec("INSERT INTO graph_b_actions (email_id, action_text, llm_confidence, created_at) VALUES (?, 'do it', NULL, 1)",
       task);
  exec("INSERT INTO email_computed_cache (email_id, suggested_action_json, updated_at) VALUES (?, '{\"x\":1}', 1)",
       none);
  std::vector<std::int64_t> ids{agent, fwd, moved, meeting, task, none};
  must(refresh_email_computed_cache_batch(store(), ids));
  EXPECT_EQ(action_of(agent),
            R"j({"label":"Draft Reply (Agent)","kind":"agent_reply","confidence":1.0,"detail":"Hi there"})j");
  EXPECT_EQ(action_of(fwd), R"({"label":"Forward","kind":"forward","confidence":0.8,"detail":"Forward to boss@x.com"})");
  EXPECT_EQ(action_of(moved), R"({"label":"Move","kind":"move","confidence":1.0,"detail":"Move"})");
  EXPECT_EQ(action_of(meeting),
            R"j({"label":"Meeting","kind":"create_meeting","confidence":0.7,"detail":"Mon 10:00 · 2 attendee(s)"})j");
  EXPECT_EQ(action_of(task),
            R"({"label":"Resolve Task","kind":"resolve","confidence":1.0,"detail":"Mark task as resolved"})");
  EXPECT_EQ(action_of(none), std::nullopt);
}

TEST_F(SuggestedActions, RefreshesInGroupsOfTwoHundredInOneTransaction) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 450; ++i) ids.push_back(mail("g" + std::to_string(i)));
  // A second handle on the same file whose connections report each refresh
  // statement with the number of ids bound and whether a transaction is open.
  struct Seen {
    std::vector<int> group_sizes;
    bool all_in_transaction = true;
  } seen;
  PoolOptions options;
  options.connection.path = store().pool()->file();
  options.max_connections = 1;
  options.after_connect = [&seen](Connection& c) -> StoreResult<void> {
    sqlite3_trace_v2(
        c.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) -> int {
          auto* stmt = static_cast<sqlite3_stmt*>(p);
          if (std::string_view(sqlite3_sql(stmt)).starts_with("WITH ids(id)")) {
            auto* s = static_cast<Seen*>(ctx);
            s->group_sizes.push_back(sqlite3_bind_parameter_count(stmt) - 1);
            s->all_in_transaction = s->all_in_transaction && sqlite3_get_autocommit(sqlite3_db_handle(stmt)) == 0;
          }
          return 0;
        },
        &seen);
    return {};
  };
  auto traced = ValidatedStore::from_pool(must(Pool::open(options))).with_clock(clock_);
  must(refresh_email_computed_cache_batch(traced, ids));
  traced.pool()->close();
  EXPECT_EQ(seen.group_sizes, (std::vector<int>{200, 200, 50}));
  EXPECT_TRUE(seen.all_in_transaction);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_computed_cache WHERE suggested_action_json IS NULL"), 450);
}

}  // namespace
}  // namespace parvix::store
