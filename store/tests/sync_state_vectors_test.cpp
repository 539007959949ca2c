// Mail sync cursors, the sent-domain allowlist, the gated inbox, vectors and
// team vectors.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parvix/store/mail_sync_state.hpp"
#include "parvix/store/record_json.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/team_vectors.hpp"
#include "parvix/store/vectors.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class SyncState : public StoreFixture {};

TEST_F(SyncState, UpsertKeepsCreatedAndClearsAbsentLinks) {
  EXPECT_EQ(must(get_last_sync_at(store())), std::nullopt);
  auto t0 = clock_.unix_seconds();
  must(upsert_sync_state(store(), "gmail:inbox", "delta", "next", "m1"));
  clock_.advance(std::chrono::seconds(50));
  must(upsert_sync_state(store(), "gmail:inbox", "delta2", std::nullopt, "m2"));
  auto s = must(get_sync_state(store(), "gmail:inbox"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->delta_link, "delta2");
  EXPECT_EQ(s->next_link, std::nullopt);
  EXPECT_EQ(s->last_sync_at, t0 + 50);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM sync_state"), t0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM sync_state"), t0 + 50);
  EXPECT_EQ(must(get_last_sync_at(store())), t0 + 50);
  EXPECT_FALSE(must(get_sync_state(store(), "gmail:sent")));
  EXPECT_EQ(must(clear_sync_state(store(), "gmail:inbox")), 1);
}

TEST_F(SyncState, LockedUpsertRetriesTwiceThenFails) {
  // Another connection holds the write lock for the whole test.
  auto blocker = must(Connection::open({store().pool()->file(), OpenMode::ReadWrite, std::chrono::milliseconds(0)}));
  must(blocker.execute_batch("BEGIN IMMEDIATE"));
  PoolOptions options;
  options.connection.path = store().pool()->file();
  options.connection.busy_timeout = std::chrono::milliseconds(0);
  auto impatient = ValidatedStore::from_pool(must(Pool::open(options)));
  parvix::testing::RecordingSleeper sleeper;
  auto r = upsert_sync_state(impatient, "k", std::nullopt, std::nullopt, std::nullopt, sleeper);
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_locked_error(r.error()));
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250),
                                                                     std::chrono::milliseconds(750)}));
  impatient.pool()->close();
}

TEST_F(SyncState, SentDomainAllowlistCounts) {
  EXPECT_EQ(must(upsert_sent_domain_allowlist(store(), "acme.com", 500)), 1);
  EXPECT_EQ(must(upsert_sent_domain_allowlist(store(), "acme.com", 400)), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT sent_message_count FROM sent_domain_allowlist"), 2);
  EXPECT_EQ(scalar<std::int64_t>("SELECT last_seen_at FROM sent_domain_allowlist"), 500);
  exec("UPDATE sent_domain_allowlist SET sent_message_count = 5");
  EXPECT_EQ(must(add_sent_domain(store(), "acme.com")), 0);
  EXPECT_EQ(must(add_sent_domain(store(), "beta.com")), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT sent_message_count FROM sent_domain_allowlist WHERE registrable_domain = "
                                 "'acme.com'"),
            5);
  auto [rows, latest] = must(get_sent_domain_allowlist_stats(store()));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(latest, clock_.unix_seconds());
}

TEST_F(SyncState, GatedInboxPruneAndImport) {
  auto now = clock_.unix_seconds();
  constexpr std::int64_t day = 86'400;
  auto gated = [&](std::string id, std::string status, std::int64_t gated_at, std::optional<std::int64_t> imported) {
    exec("INSERT INTO gated_inbox_emails (source_message_id, source_kind, from_email, domain, reason, raw_json, "
         "status, gated_at, imported_at) VALUES (?, 'graph', 'a@b.com', 'b.com', 'r', '{}', ?, ?, ?)",
         id, status, gated_at, imported);
  };
  gated("pending-10d", "pending", now - 10 * day, std::nullopt);
  gated("imported-8d", "imported", now - 20 * day, now - 8 * day);
  gated("dismissed-8d", "dismissed", now - 8 * day, std::nullopt);
  gated("dismissed-1d", "dismissed", now - day, std::nullopt);
  EXPECT_EQ(must(prune_gated_inbox(store(), 30 * day, 7 * day)), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gated_inbox_emails"), 2);
  std::vector<std::string> ids{"pending-10d", "dismissed-1d", "unknown"};
  EXPECT_EQ(must(mark_gated_imported(store(), ids)), 2);
  EXPECT_EQ(must(mark_gated_imported(store(), {})), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gated_inbox_emails WHERE status = 'imported' AND imported_at IS NOT NULL"), 2);
}

class Vectors : public StoreFixture {
 protected:
  std::int64_t mail() {
    CanonicalEmailUpsert m;
    m.source_kind = "graph";
    m.source_message_id = "v" + std::to_string(++n_);
    return must(upsert_canonical_email(store(), m));
  }
  int n_ = 0;
};

TEST_F(Vectors, BlobIsLittleEndianFloatsAndUpsertReplaces) {
  auto m = mail();
  std::vector<float> v(384, 0.0f);
  v[0] = 1.0f;  // 0x3f800000
  must(upsert_email_vector(store(), m, v, "bge-small"));
  auto id = scalar<std::int64_t>("SELECT id FROM email_vectors_raw");
  auto blob = *scalar<Blob>("SELECT embedding FROM email_vectors_raw");
  ASSERT_EQ(blob.size(), 1536u);
  EXPECT_EQ((std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4)), (std::vector<std::uint8_t>{0, 0, 0x80, 0x3f}));
  EXPECT_EQ(scalar<std::int64_t>("SELECT embedding_dim FROM email_vectors_raw"), 384);
  auto created = scalar<std::int64_t>("SELECT created_at FROM email_vectors_raw");
  clock_.advance(std::chrono::seconds(5));
  must(upsert_email_vector(store(), m, std::vector<float>{}, std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_vectors_raw"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT id FROM email_vectors_raw"), id);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM email_vectors_raw"), created);
  EXPECT_EQ(scalar<std::int64_t>("SELECT embedding_dim FROM email_vectors_raw"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_vectors_raw WHERE model_id IS NULL AND length(embedding) = 0"), 1);

  must(upsert_document_vector(store(), "42", v, "m"));
  must(upsert_document_vector(store(), "042", v, "m"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_vectors_raw"), 2);
  exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
       "VALUES ('P', 'P', 'Active', 'Deal', '[]', 1, 1)");
  auto p = *scalar<std::int64_t>("SELECT id FROM projects");
  must(upsert_project_vector(store(), p, v, "m", "Acme deal"));
  must(upsert_project_vector(store(), p, v, "m", std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_vectors_raw WHERE source_text IS NULL"), 1);
}

TEST_F(Vectors, DeleteRemovesAnnRowOfItsDimensionBestEffort) {
  auto with_table = mail();
  auto without_table = mail();
  auto no_vector = mail();
  must(upsert_email_vector(store(), with_table, std::vector<float>(3, 0.5f), "m"));
  must(upsert_email_vector(store(), without_table, std::vector<float>(768, 0.5f), "m"));
  exec("CREATE TABLE email_vectors_ann_3 (id INTEGER PRIMARY KEY)");
  exec("INSERT INTO email_vectors_ann_3 (id) VALUES (?)", with_table);
  must(delete_email_vector(store(), with_table));
  must(delete_email_vector(store(), without_table));
  must(delete_email_vector(store(), no_vector));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_vectors_raw"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_vectors_ann_3"), 0);
  EXPECT_EQ(email_ann_table_name(384), "email_vectors_ann_384");
}

class TeamVectors : public StoreFixture {
 protected:
  std::int64_t project(std::string code) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
         "VALUES ('P', ?, 'Active', 'Deal', '[]', 1, 1)",
         code);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE code = ?", code);
  }
};

TEST_F(TeamVectors, ModeStateDriftAndMarker) {
  for (auto [mode, stored] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"TEAM", "team"}, {"Team", "team"}, {" team", "local"}, {"teams", "local"}, {"", "local"}}) {
    must(set_team_vector_mode(store(), "t1", mode, true, "policy", 5));
    EXPECT_EQ(must(get_team_vector_sync_state(store())).vector_mode, stored) << mode;
  }
  exec("DELETE FROM team_vector_sync_state");
  EXPECT_EQ(must(get_team_vector_auto_migration_marker(store())), std::nullopt);
  must(set_team_vector_auto_migration_marker(store(), "m"));  // no row: a no-op
  auto s = must(get_team_vector_sync_state(store()));
  EXPECT_EQ(s.vector_mode, "local");
  EXPECT_EQ(s.policy_source, "default");
  EXPECT_EQ(s.policy_enforced, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM team_vector_sync_state"), 1);
  must(set_team_vector_auto_migration_marker(store(), "bge"));
  must(touch_team_vector_upload_success(store(), 77));
  EXPECT_EQ(must(get_team_vector_auto_migration_marker(store())), "bge");
  EXPECT_EQ(must(get_team_vector_sync_state(store())).last_successful_upload_at, 77);

  EXPECT_FALSE(must(get_team_vector_drift(store())));
  must(set_team_vector_drift(store(), "a", "b", 384, 768, "[1]", "n"));
  clock_.advance(std::chrono::seconds(9));
  must(set_team_vector_drift(store(), "a", "c", std::nullopt, 768, std::nullopt, std::nullopt));
  auto drift = must(get_team_vector_drift(store()));
  ASSERT_TRUE(drift);
  EXPECT_EQ(drift->detected_at, clock_.unix_seconds());
  EXPECT_EQ(record_text(*drift), fmt::format(R"({{"detected_at":{},"local_model_id":"a","cloud_model_id":"c",)"
                                             R"("local_dim":null,"cloud_dim":768,"affected_project_ids":null,)"
                                             R"("note":null}})",
                                             clock_.unix_seconds()));
  must(clear_team_vector_drift(store()));
  must(clear_team_vector_drift(store()));
  EXPECT_FALSE(must(get_team_vector_drift(store())));
}

TEST_F(TeamVectors, OutboxBackoffBackfillAndPrune) {
  auto p = project("P7");
  auto now = clock_.unix_seconds();
  exec("INSERT INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, source_updated_at, "
       "idempotency_key, status, attempts, next_attempt_at, last_error, created_at, updated_at) "
       "VALUES ('e1', 'upsert_chunk', 'email', '1', ?, 1, 'k', 'processing', 3, 1, 'old', 1, 1)",
       p);
  auto item = *scalar<std::int64_t>("SELECT id FROM team_vector_outbox WHERE event_id = 'e1'");
  for (auto [prior, expected_attempts, delay] :
       std::initializer_list<std::tuple<int, int, int>>{{0, 1, 30}, {29, 30, 900}, {45, 46, 900}}) {
    must(fail_team_vector_outbox_item(store(), item, prior, "embedding model mismatch: local=a required=b"));
    EXPECT_EQ(scalar<std::int64_t>("SELECT attempts FROM team_vector_outbox WHERE id = ?", item), expected_attempts);
    EXPECT_EQ(scalar<std::int64_t>("SELECT next_attempt_at FROM team_vector_outbox WHERE id = ?", item), now + delay);
  }
  must(ack_team_vector_outbox_item(store(), item));
  EXPECT_EQ(count("SELECT COUNT(*) FROM team_vector_outbox WHERE status = 'acked' AND attempts = 46 AND "
                  "last_error IS NULL"),
            1);

  exec("DELETE FROM team_vector_outbox");
  auto empty = project("P8");
  exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
       "created_at, project_id) VALUES ('tr1', 'transcript', 'gong', 'x', 1, '{}', 1, ?)",
       p);
  exec("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES ('tr1', ?, 1)", p);
  exec("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id) VALUES ('n1', 't', 's1', 1, 2, ?)",
       p);
  exec("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id, archived_at) "
       "VALUES ('n2', 't', 's2', 1, 2, ?, 3)",
       p);
  exec("DELETE FROM team_vector_outbox");  // leave only what the backfill adds
  auto added = must(enqueue_team_vector_backfill(store()));
  EXPECT_EQ(added, 4);  // two projects, one transcript, one live note
  EXPECT_EQ(count("SELECT COUNT(*) FROM team_vector_outbox WHERE event_id = 'backfill_transcript:tr1:" +
                  std::to_string(p) + "'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM team_vector_outbox WHERE source_kind = 'project_metadata' AND project_id = " +
                  std::to_string(empty)),
            1);
  EXPECT_EQ(must(enqueue_team_vector_backfill(store())), 0);

  exec("INSERT INTO team_vector_cache (project_id, query_hash, query_text, result_json, created_at, expires_at) "
       "VALUES (?1, 'a', 'q', '[]', 1, ?2), (?1, 'b', 'q', '[]', 1, ?2 + 1)",
       p, now);
  must(prune_team_vector_cache(store(), now));
  EXPECT_EQ(count("SELECT COUNT(*) FROM team_vector_cache"), 1);
}

}  // namespace
}  // namespace parvix::store
