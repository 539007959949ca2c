#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/migrations.hpp"
#include "parvix/store/schema_guard.hpp"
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
void must(StoreResult<void> r) {
  if (!r) throw std::runtime_error(r.error().text());
}

// A database that has had the embedded migrations and nothing else.
ValidatedStore migrations_only(const TempDir& dir) {
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  auto conn = must(store.acquire());
  must(apply_embedded_migrations(*conn));
  return store;
}

std::vector<std::string> strings(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  auto st = must(conn.prepare(sql));
  must(st.for_each([&](const Row& r) { out.push_back(must(r.get<std::string>(0))); }));
  return out;
}

std::vector<std::string> column_names(Connection& conn, std::string_view table) {
  return strings(conn, fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table));
}

bool has_object(Connection& conn, std::string_view type, std::string_view name) {
  return must(conn.query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?", type,
                                           name)) > 0;
}

// type|name|sql of every schema object, to compare a schema before and after.
std::vector<std::string> schema_dump(Connection& conn) {
  return strings(conn,
                 "SELECT type || '|' || name || '|' || COALESCE(sql, '') FROM sqlite_master "
                 "ORDER BY type, name");
}

std::int64_t count(Connection& conn, std::string_view sql) { return must(conn.query_one<std::int64_t>(sql)); }

const std::vector<std::string> kCompanyColumns{
    "registrable_domain", "email_domain_examples_json", "website_url",     "display_name_guess",
    "legal_name",         "legal_name_source",          "legal_name_confidence", "last_enriched_at",
    "enrich_status",      "enrich_error"};
const std::vector<std::string> kPeopleColumns{"primary_email", "display_name", "first_name",
                                              "last_name",     "title",        "phone",
                                              "phone_e164",    "is_external",  "last_seen_at"};
const std::vector<std::string> kGuardTables{"entity_attributions", "project_pulses", "relationship_alerts",
                                            "pending_sync_actions", "ghost_drafts",  "conflict_flags"};
const std::vector<std::string> kGuardIndexes{
    "idx_companies_registrable_domain", "idx_people_primary_email",    "idx_people_company_id",
    "idx_people_last_seen_at",          "idx_entity_attributions_entity", "idx_entity_attributions_field",
    "idx_project_pulses_project",       "idx_rel_alerts_person",       "idx_ghost_drafts_email",
    "idx_conflict_flags_project"};
const std::vector<std::string> kGuardTriggers{
    "tg_email_insert_bump_person_activity", "tg_email_recipient_insert_bump_person_activity",
    "tg_external_record_insert_bump_person_activity", "tg_external_record_update_bump_person_activity"};

std::vector<std::string> tail(std::vector<std::string> v, std::size_t n) {
  return {v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
}

TEST(SchemaGuard, MigrationsAloneLeaveTheCodeObjectsToTheGuard) {
  TempDir dir;
  auto store = migrations_only(dir);
  auto conn = must(store.acquire());

  for (const auto& c : kCompanyColumns)
    EXPECT_FALSE(must(column_exists(*conn, "companies", c))) << c;
  for (const auto& c : kPeopleColumns) EXPECT_FALSE(must(column_exists(*conn, "people", c))) << c;
  for (const auto& t : kGuardTables) EXPECT_FALSE(has_object(*conn, "table", t)) << t;
  for (const auto& i : kGuardIndexes) EXPECT_FALSE(has_object(*conn, "index", i)) << i;
  for (const auto& t : kGuardTriggers) EXPECT_FALSE(has_object(*conn, "trigger", t)) << t;
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'kb\\_%' ESCAPE '\\'"), 0);
  EXPECT_FALSE(has_object(*conn, "table", "app_migration_runs"));
  EXPECT_FALSE(has_object(*conn, "table", "app_seed_history"));

  must(ensure_p1_enrichment_schema(store));

  // The columns come last, in the guard's order, with their declared types and defaults.
  EXPECT_EQ(tail(column_names(*conn, "companies"), kCompanyColumns.size()), kCompanyColumns);
  EXPECT_EQ(tail(column_names(*conn, "people"), kPeopleColumns.size()), kPeopleColumns);
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> declared{
      {"companies", "legal_name_confidence", "REAL", "0"},
      {"companies", "enrich_status", "TEXT", "'pending'"},
      {"companies", "last_enriched_at", "INTEGER", ""},
      {"people", "is_external", "INTEGER", "1"},
      {"people", "last_seen_at", "INTEGER", ""},
      {"people", "phone_e164", "TEXT", ""},
  };
  for (const auto& [table, column, type, dflt] : declared) {
    auto row = must(conn->query_one<std::string>(
        fmt::format("SELECT type || '|' || COALESCE(dflt_value, '') FROM pragma_table_info('{}') WHERE name = ?",
                    table),
        column));
    EXPECT_EQ(row, type + "|" + dflt) << table << "." << column;
  }
  for (const auto& t : kGuardTables) EXPECT_TRUE(has_object(*conn, "table", t)) << t;
  for (const auto& i : kGuardIndexes) EXPECT_TRUE(has_object(*conn, "index", i)) << i;
  for (const auto& t : kGuardTriggers) EXPECT_TRUE(has_object(*conn, "trigger", t)) << t;
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM settings WHERE key IN ('recent_activity_people_backfill_v1', "
                         "'crm_contact_people_backfill_v1') AND value = 'done'"),
            2);

  // A second run changes nothing.
  auto before = schema_dump(*conn);
  must(ensure_p1_enrichment_schema(store));
  EXPECT_EQ(schema_dump(*conn), before);
}

TEST(SchemaGuard, ColumnAddedEarlierIsAccepted) {
  TempDir dir;
  auto store = migrations_only(dir);
  auto conn = must(store.acquire());
  must(conn->execute("ALTER TABLE people ADD COLUMN last_seen_at INTEGER"));
  must(ensure_p1_enrichment_schema(store));
  auto names = column_names(*conn, "people");
  EXPECT_EQ(std::ranges::count(names, "last_seen_at"), 1);
  EXPECT_EQ(std::ranges::count(names, "primary_email"), 1);

  // add_column_if_missing on a present column runs no ALTER and succeeds.
  must(add_column_if_missing(*conn, "people", "title", "title TEXT"));
  EXPECT_EQ(std::ranges::count(column_names(*conn, "people"), "title"), 1);
}

// Records the text of every statement run on the store's connections.
struct StatementLog {
  std::mutex mu;
  std::vector<std::string> statements;

  static int on_trace(unsigned type, void* ctx, void*, void* x) {
    if (type != SQLITE_TRACE_STMT) return 0;
    auto* self = static_cast<StatementLog*>(ctx);
    std::lock_guard lock(self->mu);
    self->statements.emplace_back(static_cast<const char*>(x));
    return 0;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(statements, {});
  }
};

bool starts_with_word(std::string_view sql, std::string_view word) {
  auto text = core::unicode::ascii_lower(core::unicode::trim(sql));
  return text.starts_with(word);
}

TEST(SchemaGuard, SecondMigrateIssuesNoAlterAndChangesNothing) {
  TempDir dir;
  StatementLog log;
  auto options = main_pool_options(dir / "parvix.db", std::chrono::seconds(30));
  options.after_connect = [&log](Connection& c) -> StoreResult<void> {
    if (auto r = apply_perf_pragmas(c); !r) return r;
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementLog::on_trace, &log);
    return {};
  };
  auto store = ValidatedStore::from_pool(must(Pool::open(options)));

  must(store.migrate());
  auto first = log.take();
  auto alters = std::ranges::count_if(first, [](const auto& s) { return starts_with_word(s, "alter"); });
  EXPECT_GE(alters, 19);  // at least the guard's columns

  auto conn = must(store.acquire());
  auto schema = schema_dump(*conn);
  auto rows = strings(*conn,
                      "SELECT 'rule|' || rule_id || '|' || updated_at FROM prompt_rules UNION ALL "
                      "SELECT 'prompt|' || prompt_key || '|' || updated_at FROM project_type_prompts UNION ALL "
                      "SELECT 'seed|' || seed_key || '|' || seeded_at FROM app_seed_history UNION ALL "
                      "SELECT 'history|' || COUNT(*) FROM project_type_prompt_history");
  conn = PooledConnection();

  must(store.migrate());
  auto second = log.take();
  ASSERT_FALSE(second.empty());
  for (const auto& s : second) {
    EXPECT_FALSE(starts_with_word(s, "alter")) << s;
    EXPECT_FALSE(starts_with_word(s, "insert") && s.find("prompt") != std::string::npos) << s;
  }

  conn = must(store.acquire());
  EXPECT_EQ(schema_dump(*conn), schema);
  EXPECT_EQ(strings(*conn,
                    "SELECT 'rule|' || rule_id || '|' || updated_at FROM prompt_rules UNION ALL "
                    "SELECT 'prompt|' || prompt_key || '|' || updated_at FROM project_type_prompts UNION ALL "
                    "SELECT 'seed|' || seed_key || '|' || seeded_at FROM app_seed_history UNION ALL "
                    "SELECT 'history|' || COUNT(*) FROM project_type_prompt_history"),
            rows);
}

// A migrated database with two people and a company.
struct ActivityDb {
  TempDir dir;
  ValidatedStore store = migrations_only(dir);
  PooledConnection conn;

  ActivityDb() {
    must(ensure_p1_enrichment_schema(store));
    conn = must(store.acquire());
    must(conn->execute_batch(
        "INSERT INTO people (id, name, email, created_at, updated_at) VALUES (1, 'Ann', 'ann@acme.test', 1, 1);"
        "INSERT INTO people (id, name, email, primary_email, created_at, updated_at) "
        "VALUES (2, 'Bob', 'bob.old@acme.test', 'bob@acme.test', 1, 1);"));
  }
  std::optional<std::int64_t> last_seen(std::int64_t person) {
    return must(conn->query_one<std::optional<std::int64_t>>("SELECT last_seen_at FROM people WHERE id = ?", person));
  }
  std::int64_t add_email(std::string_view id, std::optional<std::string> from, std::optional<std::int64_t> received) {
    must(conn->execute(
        "INSERT INTO emails (source_kind, source_message_id, direction, from_email, received_at, created_at, "
        "updated_at) VALUES ('graph', ?, 'incoming', ?, ?, 1, 1)",
        id, from, received));
    return conn->last_insert_rowid();
  }
  void add_record(std::string_view id, std::string_view object, std::optional<std::string> raw,
                  std::optional<std::int64_t> modified) {
    must(conn->execute(
        "INSERT INTO external_records (source_system, source_object, source_id, raw_json, source_last_modified_at, "
        "last_seen_at, created_at, updated_at) VALUES ('hubspot', ?, ?, ?, ?, 1, 1, 1)",
        object, id, raw, modified));
  }
};

TEST(SchemaGuard, MailActivityMovesPeopleForwardOnly) {
  ActivityDb db;
  db.add_email("m1", "ann@acme.test", 100);
  EXPECT_EQ(db.last_seen(1), 100);
  db.add_email("m2", "ann@acme.test", 50);  // older mail
  EXPECT_EQ(db.last_seen(1), 100);
  db.add_email("m3", "ann@acme.test", std::nullopt);  // no time
  EXPECT_EQ(db.last_seen(1), 100);

  auto m4 = db.add_email("m4", "someone@else.test", 200);
  must(db.conn->execute("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'cc', ?)", m4,
                        "ann@acme.test"));
  EXPECT_EQ(db.last_seen(1), 200);
  auto m5 = db.add_email("m5", "someone@else.test", std::nullopt);
  must(db.conn->execute("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', ?)", m5,
                        "ann@acme.test"));
  EXPECT_EQ(db.last_seen(1), 200);
  EXPECT_EQ(db.last_seen(2), std::nullopt);
}

TEST(SchemaGuard, CrmContactChangesMovePeopleForwardOnly) {
  ActivityDb db;
  // The address only under properties.email, in another case; Bob is matched by primary_email.
  db.add_record("c1", "contact", R"({"properties":{"email":"BOB@Acme.test"}})", 300);
  EXPECT_EQ(db.last_seen(2), 300);
  must(db.conn->execute("UPDATE external_records SET source_last_modified_at = 250 WHERE source_id = 'c1'"));
  EXPECT_EQ(db.last_seen(2), 300);
  must(db.conn->execute("UPDATE external_records SET source_last_modified_at = 400 WHERE source_id = 'c1'"));
  EXPECT_EQ(db.last_seen(2), 400);

  db.add_record("l1", "Lead", R"({"Email":"ann@acme.test"})", 500);
  EXPECT_EQ(db.last_seen(1), 500);
  db.add_record("d1", "deal", R"({"email":"ann@acme.test"})", 900);  // not a contact
  db.add_record("c2", "contact", std::nullopt, 900);                  // no raw JSON
  // Malformed raw JSON never blocks the CRM write.
  db.add_record("c3", "contact", "{not json", 900);
  EXPECT_EQ(db.last_seen(1), 500);
  EXPECT_EQ(count(*db.conn, "SELECT COUNT(*) FROM external_records"), 5);
}

TEST(SchemaGuard, RecentActivityBackfillRunsOnce) {
  TempDir dir;
  auto store = migrations_only(dir);
  {
    auto conn = must(store.acquire());
    must(conn->execute_batch(
        "ALTER TABLE people ADD COLUMN last_seen_at INTEGER;"
        "INSERT INTO people (id, name, email, last_seen_at, created_at, updated_at) VALUES "
        "  (1, 'Null', 'null@x.test', NULL, 1, 1), (2, 'Newer', 'newer@x.test', 9000, 1, 1),"
        "  (3, 'Silent', 'silent@x.test', NULL, 1, 1), (4, 'Recipient', 'rcpt@x.test', 10, 1, 1);"
        "INSERT INTO emails (id, source_kind, source_message_id, direction, from_email, received_at, created_at, "
        "updated_at) VALUES (1, 'graph', 'a', 'incoming', 'null@x.test', 100, 1, 1),"
        "  (2, 'graph', 'b', 'incoming', 'null@x.test', 300, 1, 1),"
        "  (3, 'graph', 'c', 'incoming', 'newer@x.test', 500, 1, 1),"
        "  (4, 'graph', 'd', 'outgoing', 'me@x.test', 700, 1, 1);"
        "INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (4, 'to', 'rcpt@x.test'),"
        "  (4, 'cc', 'null@x.test');"));
  }
  must(ensure_p1_enrichment_schema(store));
  auto conn = must(store.acquire());
  EXPECT_EQ(strings(*conn, "SELECT id || ':' || COALESCE(last_seen_at, 'null') FROM people ORDER BY id"),
            (std::vector<std::string>{"1:700", "2:9000", "3:null", "4:700"}));

  // With the marker written, a second run leaves a value set by hand alone.
  must(conn->execute("UPDATE people SET last_seen_at = NULL WHERE id = 1"));
  must(ensure_p1_enrichment_schema(store));
  EXPECT_EQ(must(conn->query_one<std::optional<std::int64_t>>("SELECT last_seen_at FROM people WHERE id = 1")),
            std::nullopt);
}

TEST(SchemaGuard, CrmContactsBecomePeopleOnce) {
  TempDir dir;
  auto store = migrations_only(dir);
  {
    auto conn = must(store.acquire());
    must(conn->execute_batch(
        "INSERT INTO companies (id, name, type, external_source, created_at, updated_at) "
        "VALUES (7, 'Acme', 'customer', 'hubspot:company:C-1', 1, 1);"
        "INSERT INTO people (name, email, created_at, updated_at) VALUES ('Known', 'Known@Acme.test', 1, 1);"
        "INSERT INTO external_records (source_system, source_object, source_id, display_name, "
        "associated_company_source_id, raw_json, last_seen_at, created_at, updated_at) VALUES "
        "  ('HubSpot', 'Contact', '1', '  Carla Diaz ', 'C-1',"
        "   '{\"properties\":{\"email\":\"  Carla@ACME.test \"}}', 1, 1, 1),"
        "  ('hubspot', 'contact', '2', NULL, NULL, '{\"email\":\"x@\"}', 1, 1, 1),"
        "  ('hubspot', 'contact', '3', 'No at', NULL, '{\"email\":\"nobody.acme.test\"}', 1, 1, 1),"
        "  ('hubspot', 'contact', '4', 'Dup', NULL, '{\"email\":\"known@acme.test\"}', 1, 1, 1),"
        "  ('salesforce', 'lead', '5', '', NULL, '{\"Email\":\"lee@lead.test\"}', 1, 1, 1),"
        "  ('salesforce', 'lead', '6', 'Lee Again', NULL, '{\"email\":\"LEE@lead.test\"}', 1, 1, 1),"
        "  ('salesforce', 'account', '7', 'Not a contact', NULL, '{\"email\":\"acct@acme.test\"}', 1, 1, 1),"
        "  ('salesforce', 'contact', '8', 'Broken', NULL, '{oops', 1, 1, 1);"));
  }
  must(ensure_p1_enrichment_schema(store));
  auto conn = must(store.acquire());
  EXPECT_EQ(strings(*conn,
                    "SELECT name || '|' || email || '|' || COALESCE(company_id, 'null') || '|' || "
                    "COALESCE(primary_email, 'null') FROM people ORDER BY id"),
            (std::vector<std::string>{"Known|Known@Acme.test|null|null", "Carla Diaz|carla@acme.test|7|null",
                                      "lee@lead.test|lee@lead.test|null|null"}));

  // The marker stops later runs, whatever its value.
  must(conn->execute("UPDATE settings SET value = 'anything' WHERE key = 'crm_contact_people_backfill_v1'"));
  must(conn->execute(
      "INSERT INTO external_records (source_system, source_object, source_id, raw_json, last_seen_at, created_at, "
      "updated_at) VALUES ('hubspot', 'contact', '9', '{\"email\":\"new@acme.test\"}', 1, 1, 1)"));
  must(ensure_p1_enrichment_schema(store));
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM people"), 3);
}

TEST(ProjectTypePromptSchema, OlderTableGainsColumnsThenThePinIndex) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "old.db"));
  {
    auto conn = must(store.acquire());
    must(conn->execute_batch(
        "CREATE TABLE project_type_prompts (prompt_key TEXT PRIMARY KEY, project_type TEXT NOT NULL, "
        "label TEXT NOT NULL, prompt_text TEXT NOT NULL, tags_json TEXT NOT NULL DEFAULT '[]', priority INTEGER, "
        "is_enabled INTEGER NOT NULL DEFAULT 1, is_builtin INTEGER NOT NULL DEFAULT 0, "
        "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
        "INSERT INTO project_type_prompts (prompt_key, project_type, label, prompt_text, created_at, updated_at) "
        "VALUES ('k', 'deal', 'K', 'text', 1, 1);"));
  }
  EXPECT_FALSE(must(has_project_type_prompt_model_column(store)));
  EXPECT_FALSE(must(has_pinned_prompt_columns(store)));
  EXPECT_FALSE(must(has_pin_metadata_columns(store)));
  EXPECT_TRUE(must(has_project_type_prompt_column(store, "label")));
  EXPECT_FALSE(must(has_project_type_prompt_column(store, "Label")));

  must(ensure_project_type_prompt_schema(store));
  auto conn = must(store.acquire());
  EXPECT_EQ(tail(column_names(*conn, "project_type_prompts"), 9),
            (std::vector<std::string>{"llm_model_ref", "is_pinned", "pin_tab_label", "pin_scope", "pin_project_id",
                                      "pinned_by", "pinned_at", "last_run_at", "run_count"}));
  EXPECT_EQ(must(conn->query_one<std::string>(
                "SELECT pin_scope || '|' || is_pinned || '|' || run_count FROM project_type_prompts")),
            "global|0|0");
  for (auto name : {"idx_project_type_prompts_type_enabled", "idx_project_type_prompts_pin_scope",
                    "idx_prompt_chains_type_from", "idx_chat_prompt_runs_thread_created", "idx_chat_prompt_runs_prompt",
                    "idx_chat_prompt_runs_assistant_message"})
    EXPECT_TRUE(has_object(*conn, "index", name)) << name;
  EXPECT_TRUE(has_object(*conn, "table", "project_type_prompt_chains"));
  EXPECT_TRUE(has_object(*conn, "table", "chat_prompt_runs"));
  EXPECT_TRUE(must(has_project_type_prompt_model_column(store)));
  EXPECT_TRUE(must(has_pinned_prompt_columns(store)));
  EXPECT_TRUE(must(has_pin_metadata_columns(store)));
  EXPECT_FALSE(must(has_project_type_prompt_column(store, "no_such_column")));  // never answered from the cell
}

TEST(ProjectTypePromptSchema, FailureIsRetriedByTheNextCall) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "old.db"));
  auto conn = must(store.acquire());
  // A table without the column the first index needs makes the step fail.
  must(conn->execute("CREATE TABLE project_type_prompts (prompt_key TEXT PRIMARY KEY, project_type TEXT, label TEXT, "
                     "prompt_text TEXT, created_at INTEGER, updated_at INTEGER)"));
  EXPECT_FALSE(ensure_project_type_prompt_schema(store));
  EXPECT_FALSE(store.prompt_schema_once().is_set());
  must(conn->execute("ALTER TABLE project_type_prompts ADD COLUMN is_enabled INTEGER NOT NULL DEFAULT 1"));
  must(ensure_project_type_prompt_schema(store));
  EXPECT_TRUE(store.prompt_schema_once().is_set());
  EXPECT_TRUE(has_object(*conn, "index", "idx_project_type_prompts_pin_scope"));
}

TEST(PromptAttachmentsTable, CreatedWithLaterColumnsAndIdempotent) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "a.db"));
  must(ensure_prompt_attachments_table(store));
  must(ensure_prompt_attachments_table(store));
  auto conn = must(store.acquire());
  EXPECT_EQ(column_names(*conn, "prompt_attachments"),
            (std::vector<std::string>{"id", "owner_type", "owner_id", "filename", "file_type", "original_path",
                                      "extracted_text", "char_count", "created_at", "summary_snippet", "cloud_doc_id",
                                      "sha256", "synced_at", "deleted_at"}));
  EXPECT_TRUE(has_object(*conn, "index", "idx_prompt_attachments_owner"));
  EXPECT_TRUE(has_object(*conn, "index", "idx_prompt_attachments_cloud_doc"));
}

TEST(KnowledgeIndexSchema, TablesFtsTriggersAndOlderFilesTable) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "kb.db"));
  {
    // An older files table without `source`.
    auto conn = must(store.acquire());
    must(conn->execute_batch(
        "CREATE TABLE kb_files (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, "
        "sha256 TEXT NOT NULL, size_bytes INTEGER NOT NULL, mtime INTEGER NOT NULL, indexed_at INTEGER NOT NULL, "
        "chunk_count INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO kb_files (path, sha256, size_bytes, mtime, indexed_at) VALUES ('/a.md', 'x', 1, 1, 1);"));
  }
  must(kb::schema::ensure_schema(*store.pool(), 8));
  must(kb::schema::ensure_schema(*store.pool(), 8));
  auto conn = must(store.acquire());
  EXPECT_EQ(must(conn->query_one<std::string>("SELECT source FROM kb_files")), "user");
  EXPECT_TRUE(has_object(*conn, "index", "idx_kb_files_source"));
  EXPECT_TRUE(has_object(*conn, "index", "idx_kb_chunks_file"));

  must(conn->execute("INSERT INTO kb_chunks (file_id, chunk_idx, content, char_start, char_end) "
                     "VALUES (1, 0, 'renewal pricing discussion', 0, 26)"));
  auto hits = [&](std::string_view q) {
    return must(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM kb_chunks_fts WHERE kb_chunks_fts MATCH ?", q));
  };
  EXPECT_EQ(hits("prices"), 1);  // porter stemming
  must(conn->execute("UPDATE kb_chunks SET content = 'security review'"));
  EXPECT_EQ(hits("pricing"), 0);
  EXPECT_EQ(hits("review"), 1);
  must(conn->execute("DELETE FROM kb_files"));  // chunks go with their file
  EXPECT_EQ(hits("review"), 0);

  // The vector table exists exactly when the vector extension is loaded.
  bool vec_loaded = static_cast<bool>(conn->query_one<std::string>("SELECT vec_version()"));
  EXPECT_EQ(has_object(*conn, "table", "kb_chunks_vec_8"), vec_loaded);
}

}  // namespace
}  // namespace parvix::store
