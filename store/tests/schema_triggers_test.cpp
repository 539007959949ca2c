// Triggers, keys and checks of the migrated schema, exercised on a real
// database file: full-text rows, tag uniqueness, the team-vector outbox,
// deletions along foreign keys and the mail-list cache.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/migrations.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

using parvix::testing::TempDir;

template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

// A database file in a temp folder, built by the embedded migrations, on a
// pooled connection (foreign keys on).
class MigratedDb {
 public:
  MigratedDb() : store_(must(ValidatedStore::connect(dir_ / "parvix.db"))), conn_(must(store_.acquire())) {
    if (auto r = apply_embedded_migrations(*conn_); !r) throw std::runtime_error(r.error().text());
  }
  Connection& conn() { return *conn_; }

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto r = conn().execute(sql, args...);
    if (!r) throw std::runtime_error(std::string(sql) + ": " + r.error().text());
  }
  template <class... A>
  std::int64_t count(std::string_view sql, const A&... args) {
    return must(conn().query_one<std::int64_t>(sql, args...));
  }
  template <class... A>
  std::optional<std::string> text(std::string_view sql, const A&... args) {
    auto v = must(conn().query_optional<std::optional<std::string>>(sql, args...));
    return v ? *v : std::nullopt;
  }
  template <class... A>
  std::vector<std::string> texts(std::string_view sql, const A&... args) {
    std::vector<std::string> out;
    auto st = must(conn().prepare(sql, args...));
    EXPECT_TRUE(st.for_each([&](const Row& r) {
      auto v = r.get<std::optional<std::string>>(0);
      out.push_back(v && *v ? **v : "NULL");
    }));
    return out;
  }

  void add_mail(std::int64_t id, std::optional<std::string> subject, std::optional<std::string> preview,
                std::optional<std::string> from, std::optional<std::int64_t> received_at = 1000) {
    exec("INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
         "from_email, created_at, updated_at) VALUES (?, 'graph', ?, 'incoming', ?, ?, ?, ?, 500, 500)",
         id, fmt::format("msg-{}", id), received_at, subject, preview, from);
  }
  void add_project(std::int64_t id, std::string_view name) {
    exec("INSERT INTO projects (id, name, project_type, code, created_at, updated_at) VALUES (?, ?, 'Deal', ?, 10, 20)",
         id, name, fmt::format("p-{}", id));
  }
  void set_team_mode(bool on) {
    exec("UPDATE team_vector_sync_state SET vector_mode = ? WHERE id = 1", on ? "team" : "local");
  }

 private:
  TempDir dir_;
  ValidatedStore store_;
  PooledConnection conn_;
};

std::int64_t fts_hits(MigratedDb& db, std::string_view query) {
  return db.count("SELECT COUNT(*) FROM emails_fts WHERE emails_fts MATCH ?", query);
}

TEST(SchemaTriggers, FullTextRowsFollowMailInsertsUpdatesAndDeletes) {
  MigratedDb db;
  db.add_mail(1, "Quarterly pricing review", "Numbers attached", "cfo@acme.example");
  db.add_mail(2, std::nullopt, "Renewal contract draft", std::nullopt);  // no subject, no sender
  EXPECT_EQ(fts_hits(db, "pricing"), 1);
  EXPECT_EQ(fts_hits(db, "contract"), 1);  // found through its preview alone
  EXPECT_EQ(fts_hits(db, "reviewing"), 1);  // Porter stemming

  db.exec("UPDATE emails SET subject = 'Discount approval' WHERE id = 1");
  EXPECT_EQ(fts_hits(db, "pricing"), 0);
  EXPECT_EQ(fts_hits(db, "discount"), 1);

  db.exec("DELETE FROM emails WHERE id IN (1, 2)");
  EXPECT_EQ(fts_hits(db, "discount"), 0);
  EXPECT_EQ(fts_hits(db, "contract"), 0);
  // The external-content index agrees with its table: no stale entry is left.
  db.exec("INSERT INTO emails_fts (emails_fts) VALUES ('integrity-check')");
}

TEST(SchemaTriggers, EffectiveTimeIsKeptFromReceivedSentOrCreated) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example", 1000);
  db.add_mail(2, "a", "b", "x@y.example", std::nullopt);
  db.exec("UPDATE emails SET sent_at = 700 WHERE id = 2");
  db.exec("INSERT INTO emails (id, source_kind, source_message_id, direction, created_at, updated_at, effective_ts) "
          "VALUES (3, 'graph', 'msg-3', 'outgoing', 500, 500, 42)");
  EXPECT_EQ(db.texts("SELECT CAST(effective_ts AS TEXT) FROM emails ORDER BY id"),
            (std::vector<std::string>{"1000", "700", "42"}));
  db.exec("UPDATE emails SET received_at = 900 WHERE id = 3");  // recomputed even though it was given
  EXPECT_EQ(db.count("SELECT effective_ts FROM emails WHERE id = 3"), 900);
}

TEST(SchemaTriggers, OneTagPerMailAndProjectButAnyNumberOfUntaggedRows) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example", 5000);
  db.add_project(7, "Alpha");
  db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, 7, 100)");
  auto second =
      db.conn().execute("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, 7, 101)");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text().find("UNIQUE constraint failed"), std::string::npos) << second.error().text();
  for (int i = 0; i < 3; ++i) {
    db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, NULL, 102)");
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM email_project_tags WHERE email_id = 1"), 4);
  // The tag moved the project's activity to the mail's time.
  EXPECT_EQ(db.count("SELECT last_activity_at FROM projects WHERE id = 7"), 5000);
}

TEST(SchemaTriggers, TeamModeQueuesTagEventsAndDeletingAProjectSucceeds) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example");
  db.add_mail(2, "c", "d", "x@y.example");
  db.add_project(7, "Alpha");

  // Local mode, and a missing state row, queue nothing.
  db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, 7, 100)");
  db.exec("DELETE FROM team_vector_sync_state");
  db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (2, 7, 100)");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM team_vector_outbox"), 0);
  db.exec("DELETE FROM email_project_tags");

  db.exec("INSERT INTO team_vector_sync_state (id, vector_mode, policy_source, updated_at) VALUES (1, 'team', 'x', 1)");
  db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at, reason_code, auto_tagged) "
          "VALUES (1, 7, 1234, 'matched_code_in_subject', 1)");
  EXPECT_EQ(db.texts("SELECT event_id || '|' || operation || '|' || source_kind || '|' || source_id || '|' || project_id "
                     "|| '|' || source_updated_at || '|' || idempotency_key || '|' || payload_json || '|' || status || "
                     "'|' || attempts FROM team_vector_outbox"),
            (std::vector<std::string>{"ept_ins:1:7:1234|upsert_chunk|email|1|7|1234|email:1:project:7:ts:1234|"
                                      R"({"reason_code":"matched_code_in_subject","auto_tagged":1})"
                                      "|pending|0"}));

  // A project with tagged mail, a transcript and a note in team mode can be
  // deleted: its events go with it, and its content stays without a project.
  db.exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
          "created_at, project_id) VALUES ('doc-1', 'transcript', 'gong', 'call-1', 1, '{}', 1, 7)");
  db.exec("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id) "
          "VALUES ('note-1', 'Call notes', 'call-notes', 1, 2, 7)");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM team_vector_outbox WHERE project_id = 7"), 3);
  auto deleted = db.conn().execute("DELETE FROM projects WHERE id = 7");
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM team_vector_outbox"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM email_project_tags WHERE email_id = 1 AND project_id IS NULL"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM documents WHERE doc_id = 'doc-1' AND project_id IS NULL"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM local_notes WHERE id = 'note-1' AND project_id IS NULL"), 1);
}

TEST(SchemaTriggers, TeamModeMovesOfTagsAndNotesQueueADeleteAndAnUpsert) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example");
  db.add_project(7, "Alpha");
  db.add_project(8, "Beta");
  db.set_team_mode(true);
  db.exec("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id) VALUES ('n', 'T', 't', 1, 5, 7)");
  db.exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (1, 7, 9)");
  db.exec("DELETE FROM team_vector_outbox");
  db.exec("UPDATE local_notes SET project_id = 8 WHERE id = 'n'");
  db.exec("UPDATE email_project_tags SET project_id = 8 WHERE email_id = 1");
  EXPECT_EQ(db.texts("SELECT operation || ' ' || project_id || ' ' || idempotency_key FROM team_vector_outbox "
                     "ORDER BY source_kind, operation"),
            (std::vector<std::string>{"delete_chunk 7 email:1:project:7:delete_reassign",
                                      "upsert_chunk 8 email:1:project:8:ts:9",
                                      "delete_chunk 7 note:n:project:7:delete_reassign",
                                      "upsert_chunk 8 note:n:project:8:ts:5"}));
  // Clearing a tag's project by hand queues a delete for it.
  db.exec("UPDATE email_project_tags SET project_id = NULL WHERE email_id = 1");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM team_vector_outbox WHERE idempotency_key = 'email:1:project:8:delete_unset'"),
            1);
}

TEST(SchemaForeignKeys, RowsThatBlockedDeletionsGoAlongOrLetGo) {
  MigratedDb db;
  // A mail marked processed by Graph B, which also resolved another mail's issue.
  db.add_mail(1, "a", "b", "x@y.example");
  db.add_mail(2, "c", "d", "x@y.example");
  db.exec("INSERT INTO graph_b_processed (email_id, processed_at) VALUES (1, 1)");
  db.exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at, resolved_by_email_id, "
          "resolved_at) VALUES (2, 'Security review pending', 'high', 'resolved', 1, 1, 2)");
  db.exec("DELETE FROM emails WHERE id = 1");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM graph_b_processed"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM graph_b_issues WHERE email_id = 2 AND resolved_by_email_id IS NULL"), 1);

  // A document with claims.
  db.exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
          "created_at) VALUES ('doc-1', 'email', 'graph', 'msg-2', 1, '{}', 1)");
  db.exec("INSERT INTO evidence_claims (claim_id, doc_id, claim_type, subject_entity_type, occurred_at, "
          "confidence_base, payload_json, evidence_json, created_at) "
          "VALUES ('c-1', 'doc-1', 'signal', 'project', 1, 0.5, '{}', '[\"x\"]', 1)");
  db.exec("DELETE FROM documents WHERE doc_id = 'doc-1'");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM evidence_claims"), 0);

  // A company and a person with projects, members, mapped CRM records and notes.
  db.exec("INSERT INTO companies (id, name, type, domains, created_at, updated_at) "
          "VALUES (3, 'Acme', 'customer', '[]', 1, 1)");
  db.exec("INSERT INTO people (id, name, email, company_id, created_at, updated_at) "
          "VALUES (4, 'Ann', 'ann@acme.example', 3, 1, 1)");
  db.add_project(7, "Alpha");
  db.exec("UPDATE projects SET company_id = 3 WHERE id = 7");
  db.exec("INSERT INTO project_members (project_id, person_id) VALUES (7, 4)");
  db.exec("INSERT INTO external_records (source_system, source_object, source_id, mapped_company_id, mapped_project_id, "
          "last_seen_at, created_at, updated_at) VALUES ('salesforce', 'deal', 'o-1', 3, 7, 1, 1, 1)");
  db.exec("DELETE FROM companies WHERE id = 3");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM projects WHERE id = 7 AND company_id IS NULL"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM people WHERE id = 4 AND company_id IS NULL"), 1);
  db.exec("DELETE FROM people WHERE id = 4");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM project_members"), 0);
  db.exec("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id) "
          "VALUES ('n', 'T', 't', 1, 1, 7)");
  db.exec("DELETE FROM projects WHERE id = 7");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM external_records "
                     "WHERE mapped_project_id IS NULL AND mapped_company_id IS NULL"),
            1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM local_notes WHERE project_id IS NULL"), 1);
  EXPECT_EQ(db.texts("PRAGMA foreign_key_check"), std::vector<std::string>{});
}

TEST(SchemaTriggers, MailListCacheFollowsGraphRows) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example");
  auto issue = [&](std::string_view text, std::string_view severity) {
    db.exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at) VALUES (1, ?, ?, 'open', 1)",
            text, severity);
  };
  auto action = [&](std::string_view text, std::string_view status) {
    db.exec("INSERT INTO graph_b_actions (email_id, action_text, status, created_at) VALUES (1, ?, ?, 1)", text, status);
  };
  auto cache = [&](std::string_view columns) {
    return db.text(fmt::format("SELECT {} FROM email_computed_cache WHERE email_id = 1", columns));
  };

  issue("i1", "low");
  EXPECT_EQ(cache("has_graph_b || ' ' || urgency || ' ' || status"), "1 low Issue Open");
  issue("i2", "medium");
  issue("i3", "low");
  action("done already", "completed");
  EXPECT_EQ(cache("urgency || ' ' || status"), "medium Issue Open");
  action("Send the NDA", "pending");
  db.exec("INSERT INTO graph_a_candidates (email_id, candidate_type, candidate_text, created_at) "
          "VALUES (1, 'project', 'x', 1)");
  EXPECT_EQ(cache("has_graph_a || has_graph_b || ' ' || status"), "11 Action Required");
  // The same action text in another case or with blanks is refused.
  EXPECT_FALSE(db.conn().execute(
      "INSERT INTO graph_b_actions (email_id, action_text, created_at) VALUES (1, '  send the nda ', 1)"));
}

// The run upsert the rule engine uses: a repeated evaluation of a rule on a
// mail updates the row in place.
constexpr std::string_view kUpsertRun =
    "INSERT INTO prompt_rule_runs (run_id, rule_id, message_id, direction, folder, evaluation_status, "
    "evaluation_confidence, prompt_version, input_digest, started_at, llm_output_json) "
    "VALUES (?, ?, 'msg-1', 'incoming', 'inbox', ?, ?, 'v1', 'd', ?, ?) "
    "ON CONFLICT(run_id) DO UPDATE SET evaluation_status = excluded.evaluation_status, "
    "evaluation_confidence = excluded.evaluation_confidence, started_at = excluded.started_at, "
    "llm_output_json = excluded.llm_output_json";

// The suggested action as the cache stores it.
std::string suggestion(std::string_view label, std::string_view kind, std::string_view confidence,
                       std::string_view detail) {
  return fmt::format(R"({{"label":"{}","kind":"{}","confidence":{},"detail":"{}"}})", label, kind, confidence, detail);
}

TEST(SchemaTriggers, SuggestedActionFollowsRunsWrittenByUpsert) {
  MigratedDb db;
  db.add_mail(1, "Invoice INV-1", "Amount due", "billing@vendor.example");
  db.exec(R"(INSERT INTO prompt_rules (rule_id, name, applies_to, gating_policy, prompt_text, action_type,
             action_params_json, created_at, updated_at)
             VALUES ('fwd', 'Forward invoices', '"inbox"', '"normal"', 'p', '"forward"',
                     '{"to":["ap@example.invalid","b@example.invalid"]}', 1, 1),
                    ('meet', 'Book a call', '"inbox"', '"normal"', 'p', '"create_meeting"', '{}', 1, 1))");
  auto cached = [&] { return db.text("SELECT suggested_action_json FROM email_computed_cache WHERE email_id = 1"); };
  const auto forward = suggestion("Forward", "forward", "0.7", "Forward to ap@example.invalid");

  must(db.conn().execute(kUpsertRun, "run-1", "fwd", "skipped", std::nullopt, 1, std::nullopt));
  EXPECT_EQ(cached(), std::nullopt);  // a skipped evaluation leaves the cache alone

  must(db.conn().execute(kUpsertRun, "run-1", "fwd", "matched", 0.7, 2, std::nullopt));  // the update path
  EXPECT_EQ(cached(), forward);

  // A better meeting match, first with a model answer that is not JSON.
  must(db.conn().execute(kUpsertRun, "run-2", "meet", "matched", 0.9, 3, "not json"));
  EXPECT_EQ(cached(), suggestion("Book a call", "create_meeting", "0.9", "Meeting · 0 attendee(s)"));
  must(db.conn().execute(kUpsertRun, "run-2", "meet", "matched", 0.9, 4,
                         R"({"meeting":{"start":"2026-05-04T10:00","attendees":["a","b"]}})"));
  EXPECT_EQ(cached(), suggestion("Book a call", "create_meeting", "0.9", "2026-05-04T10:00 · 2 attendee(s)"));

  must(db.conn().execute(kUpsertRun, "run-2", "meet", "failed", std::nullopt, 5, std::nullopt));  // no longer matched
  EXPECT_EQ(cached(), forward);

  // A pending agent reply draft comes first.
  db.exec(R"(INSERT INTO proactive_insights (insight_type, policy_key, target_id, content_json, generated_at)
             VALUES ('email_reply_draft', 'reply', '1', '{"draft":"Thanks, paying today."}', 1))");
  must(db.conn().execute(kUpsertRun, "run-1", "fwd", "matched", 0.8, 6, std::nullopt));
  EXPECT_EQ(cached(), suggestion("Draft Reply (Agent)", "agent_reply", "1.0", "Thanks, paying today."));
}

TEST(SchemaChecks, ValuesOutsideTheirListsAreRefused) {
  MigratedDb db;
  db.add_mail(1, "a", "b", "x@y.example");
  db.add_project(7, "Alpha");
  const std::vector<std::string_view> refused = {
      "INSERT INTO email_prompt_state (email_id, status, created_at, updated_at) VALUES (1, 'snoozed', 1, 1)",
      "INSERT INTO email_prompt_state (email_id, provenance, created_at, updated_at) VALUES (1, 'guess', 1, 1)",
      "INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
      "breakdown_json, created_at, updated_at) VALUES ('m', 1, 7, 4, 1, 1, '[]', 1, 1)",
      "INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
      "breakdown_json, status, created_at, updated_at) VALUES ('m', 1, 7, 1, 1, 1, '[]', 'maybe', 1, 1)",
      "INSERT INTO learned_tagging_patterns (pattern_type, pattern_value, project_id, created_at, updated_at) "
      "VALUES ('body_word', 'x', 7, 1, 1)",
      "INSERT INTO chat_threads (id, scope_json, created_at, last_used_at) VALUES ('t', '{}', 1, 1); "
      "INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES ('m', 't', 'tool', 'x', 1)",
      "INSERT INTO pipeline_runs (run_id, pipeline_id, status, started_at) VALUES ('r', 'two_graphs', 'paused', 1)",
      "INSERT INTO deal_read_feedback (project_id, read_at, rating, created_at, updated_at) VALUES (7, 1, 'neutral', 1, 1)",
      "UPDATE team_vector_sync_state SET vector_mode = 'shared' WHERE id = 1",
      "INSERT INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, source_updated_at, "
      "idempotency_key, next_attempt_at, created_at, updated_at) VALUES ('e', 'upsert', 'email', '1', 7, 1, 'k', 1, 1, 1)",
      "INSERT INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, source_updated_at, "
      "idempotency_key, status, next_attempt_at, created_at, updated_at) "
      "VALUES ('e', 'upsert_chunk', 'email', '1', 7, 1, 'k', 'done', 1, 1, 1)",
      "INSERT INTO team_vector_sync_state (id, updated_at) VALUES (2, 1)",
      "INSERT INTO team_vector_drift_state (id, detected_at, local_model_id, cloud_model_id) VALUES (2, 1, 'a', 'b')",
      "INSERT INTO crdt_sync_state (id, created_at, updated_at) VALUES (2, 1, 1)",
      "INSERT INTO app_auth_state (id, auth_mode, created_at, updated_at) VALUES (2, 'token', 1, 1)",
      "INSERT INTO pipeline_lease (id) VALUES (2)",
  };
  for (auto sql : refused) {
    auto r = db.conn().execute_batch(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_NE(r.error().text().find("CHECK constraint failed"), std::string::npos) << sql << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace parvix::store
