// The schema that the embedded migrations build on a new database file: its
// full dump against the checked-in expected schema, what the migrations must
// leave to code, and the rows they seed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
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

// A database file in a temp folder, built by the embedded migrations alone.
class MigratedDb {
 public:
  MigratedDb() : store_(must(ValidatedStore::connect(dir_ / "parvix.db"))), conn_(must(store_.acquire())) {
    if (auto r = apply_embedded_migrations(*conn_); !r) throw std::runtime_error(r.error().text());
  }
  Connection& conn() { return *conn_; }

  std::int64_t count(std::string_view sql) { return must(conn().query_one<std::int64_t>(sql)); }
  std::vector<std::string> texts(std::string_view sql) {
    std::vector<std::string> out;
    auto st = must(conn().prepare(sql));
    EXPECT_TRUE(st.for_each([&](const Row& r) {
      auto v = r.get<std::optional<std::string>>(0);
      out.push_back(v && *v ? **v : "NULL");
    }));
    return out;
  }

 private:
  TempDir dir_;
  ValidatedStore store_;
  PooledConnection conn_;
};

// SQL text as the dump compares it: white space collapsed, ASCII lower case,
// no blank just inside parentheses.
std::string normalize_sql(std::string_view sql) {
  std::string out;
  bool blank = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string tidy;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ' ' && i > 0 && out[i - 1] == '(') continue;
    if (out[i] == ' ' && i + 1 < out.size() && out[i + 1] == ')') continue;
    tidy += out[i];
  }
  return tidy;
}

// The text up to the parenthesis that closes the one just before `start`.
std::string paren_text(const std::string& s, std::size_t start) {
  int depth = 1;
  std::size_t j = start;
  for (; j < s.size() && depth > 0; ++j) {
    if (s[j] == '(') ++depth;
    if (s[j] == ')') --depth;
  }
  return s.substr(start, j - start - 1);
}

struct SchemaObject {
  std::string type, name, table;
  std::optional<std::string> sql;
};

// One line per table, column, foreign key, index, trigger and virtual table,
// each starting with its table's name, sorted. The bookkeeping table of the
// migration runner, SQLite's own tables and the shadow tables of full-text
// indexes are left out.
std::vector<std::string> schema_dump(Connection& conn) {
  std::vector<SchemaObject> objects;
  auto st = must(conn.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master"));
  EXPECT_TRUE(st.for_each([&](const Row& r) {
    objects.push_back({*r.get<std::string>(0), *r.get<std::string>(1), *r.get<std::string>(2),
                       *r.get<std::optional<std::string>>(3)});
  }));

  std::vector<std::string> virtuals;
  for (const auto& o : objects) {
    if (o.type == "table" && o.sql && normalize_sql(*o.sql).starts_with("create virtual table")) {
      virtuals.push_back(o.name);
    }
  }
  auto skipped = [&](const std::string& table) {
    if (table == kMigrationsTable || table.starts_with("sqlite_")) return true;
    for (const auto& v : virtuals) {
      for (std::string_view suffix : {"_data", "_idx", "_content", "_docsize", "_config"}) {
        if (table == v + std::string(suffix)) return true;
      }
    }
    return false;
  };

  std::vector<std::string> lines;
  for (const auto& o : objects) {
    if (o.type != "table" || skipped(o.name)) continue;
    if (std::find(virtuals.begin(), virtuals.end(), o.name) != virtuals.end()) {
      auto sql = normalize_sql(*o.sql);
      lines.push_back(o.name + " virtual " + sql.substr(sql.find(" using ") + 7));
      continue;
    }
    lines.push_back(o.name + " table");
    auto cols = must(conn.prepare(
        "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", o.name));
    EXPECT_TRUE(cols.for_each([&](const Row& r) {
      auto type = *r.get<std::string>(2);
      auto dflt = *r.get<std::optional<std::string>>(4);
      auto pk = *r.get<std::int64_t>(5);
      lines.push_back(fmt::format("{} column {} #{} {}{}{}{}", o.name, *r.get<std::string>(1), *r.get<std::int64_t>(0),
                                  type.empty() ? "-" : type, *r.get<std::int64_t>(3) ? " notnull" : "",
                                  dflt ? " default=" + *dflt : "", pk ? fmt::format(" pk={}", pk) : ""));
    }));
    auto fks = must(conn.prepare(
        "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)", o.name));
    EXPECT_TRUE(fks.for_each([&](const Row& r) {
      auto action = *r.get<std::string>(3);
      lines.push_back(fmt::format("{} fk {} -> {}.{}{}", o.name, *r.get<std::string>(0), *r.get<std::string>(1),
                                  *r.get<std::string>(2), action == "NO ACTION" ? "" : " on delete " + normalize_sql(action)));
    }));
  }

  for (const auto& o : objects) {
    if (o.type == "index" && !skipped(o.table)) {
      auto flags = must(conn.prepare("SELECT \"unique\", partial FROM pragma_index_list(?) WHERE name = ?", o.table, o.name));
      EXPECT_TRUE(*flags.step());
      bool unique = *flags.row().get<std::int64_t>(0) != 0;
      bool partial = *flags.row().get<std::int64_t>(1) != 0;

      bool has_expression = false;
      std::vector<std::string> keys;
      auto info = must(conn.prepare(
          "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", o.name));
      EXPECT_TRUE(info.for_each([&](const Row& r) {
        if (*r.get<std::int64_t>(0) == -2) {
          has_expression = true;
          return;
        }
        keys.push_back(*r.get<std::string>(1) + (*r.get<std::int64_t>(2) ? " desc" : ""));
      }));
      std::string columns;
      for (const auto& k : keys) columns += (columns.empty() ? "" : ", ") + k;
      std::string where;
      if (o.sql) {
        auto sql = normalize_sql(*o.sql);
        if (has_expression) {
          auto head = " on " + normalize_sql(o.table) + "(";
          columns = paren_text(sql, sql.find(head) + head.size());
        }
        if (partial) where = " where " + sql.substr(sql.find(" where ") + 7);
      }
      lines.push_back(fmt::format("{} index {} ({}){}{}", o.table, o.name, columns, unique ? " unique" : "", where));
    }
    if (o.type == "trigger") {
      auto sql = normalize_sql(*o.sql);
      auto head = "create trigger " + normalize_sql(o.name) + " ";
      auto begin = sql.find(head) + head.size();
      auto end = sql.find(" on " + normalize_sql(o.table) + " ", begin);
      lines.push_back(fmt::format("{} trigger {} {}", o.table, o.name, sql.substr(begin, end - begin)));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> expected_schema(std::string_view file = "expected_schema.txt") {
  auto path = std::filesystem::path(PARVIX_STORE_TEST_DATA) / std::string(file);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Lines of `actual` and `expected` that differ, for a readable failure.
std::string schema_diff(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  std::set<std::string> a(actual.begin(), actual.end());
  std::set<std::string> e(expected.begin(), expected.end());
  std::string diff;
  for (const auto& line : e) {
    if (!a.contains(line)) diff += "  expected, missing: " + line + "\n";
  }
  for (const auto& line : a) {
    if (!e.contains(line)) diff += "  built, not expected: " + line + "\n";
  }
  return diff;
}

// The full migrate adds what code owns (schema guard, seeds history, run log,
// knowledge-base tables) on top of the migrations' schema.
TEST(SchemaMigrations, FullMigrateAddsTheCodeOwnedObjects) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  ASSERT_TRUE(store.migrate());
  auto conn = must(store.acquire());
  auto actual = schema_dump(*conn);
  auto expected = expected_schema();
  auto code = expected_schema("expected_schema_code.txt");
  expected.insert(expected.end(), code.begin(), code.end());
  auto diff = schema_diff(actual, expected);
  EXPECT_TRUE(diff.empty()) << "schema differs from tests/data/expected_schema*.txt:\n" << diff;
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(SchemaMigrations, DumpMatchesTheCheckedInSchema) {
  MigratedDb db;
  auto actual = schema_dump(db.conn());
  auto expected = expected_schema();
  std::set<std::string> a(actual.begin(), actual.end());
  std::set<std::string> e(expected.begin(), expected.end());
  std::string diff;
  for (const auto& line : e) {
    if (!a.contains(line)) diff += "  expected, missing: " + line + "\n";
  }
  for (const auto& line : a) {
    if (!e.contains(line)) diff += "  built, not expected: " + line + "\n";
  }
  EXPECT_TRUE(diff.empty()) << "schema differs from tests/data/expected_schema.txt:\n" << diff;
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(SchemaMigrations, LeaveCodeOwnedObjectsToCode) {
  MigratedDb db;
  // Run logs, seed history, the enrichment guard's tables and the knowledge index.
  for (std::string_view table : {"app_migration_runs", "app_seed_history", "entity_attributions", "project_pulses",
                                 "relationship_alerts", "pending_sync_actions", "ghost_drafts", "conflict_flags"}) {
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE name = '{}'", table)), 0) << table;
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'kb\\_%' ESCAPE '\\'"), 0);

  // The enrichment columns and what depends on them.
  for (std::string_view column : {"registrable_domain", "email_domain_examples_json", "website_url",
                                  "display_name_guess", "legal_name", "legal_name_source", "legal_name_confidence",
                                  "last_enriched_at", "enrich_status", "enrich_error"}) {
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM pragma_table_info('companies') WHERE name = '{}'", column)),
              0)
        << column;
  }
  for (std::string_view column : {"primary_email", "display_name", "first_name", "last_name", "title", "phone",
                                  "phone_e164", "is_external", "last_seen_at"}) {
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM pragma_table_info('people') WHERE name = '{}'", column)), 0)
        << column;
  }
  for (std::string_view name :
       {"idx_companies_registrable_domain", "idx_people_primary_email", "idx_people_company_id",
        "idx_people_last_seen_at", "tg_email_insert_bump_person_activity", "tg_email_recipient_insert_bump_person_activity",
        "tg_external_record_insert_bump_person_activity", "tg_external_record_update_bump_person_activity"}) {
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE name = '{}'", name)), 0) << name;
  }
}

TEST(SchemaMigrations, SeedTheBuiltInRows) {
  MigratedDb db;
  EXPECT_EQ(db.texts("SELECT id || ':' || name || ':' || default_action || ':' || enabled || ':' || priority "
                     "FROM signal_lists ORDER BY id"),
            (std::vector<std::string>{"1:VIP:Full:1:100", "2:System Notifications:Light:1:50", "3:Recruiting:Light:1:40",
                                      "4:Marketing:Skip:1:10", "5:Blocklist:Skip:1:0"}));
  // Sixteen rules in insertion order: list, type, weight and override of each.
  EXPECT_EQ(db.texts("SELECT list_id || ':' || rule_type || ':' || weight || ':' || COALESCE(action_override, '-') "
                     "FROM signal_rules ORDER BY id"),
            (std::vector<std::string>{
                "2:sender_regex:5:-", "2:sender_regex:5:-", "2:sender_regex:5:-", "4:body_regex:-20:-",
                "3:domain:10:-", "3:domain:10:-", "3:domain:10:-", "4:body_regex:-15:Skip", "4:sender_regex:-20:Skip",
                "4:body_regex:-10:-", "4:body_regex:-15:Skip", "4:body_regex:-15:Skip", "4:body_regex:-15:Skip",
                "4:body_regex:-15:Skip", "4:body_regex:-15:Skip", "4:sender_regex:-20:Skip"}));
  EXPECT_EQ(db.count("SELECT MIN(id) * 100 + MAX(id) FROM signal_rules"), 116);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM signal_rules WHERE rule_type <> 'domain' AND pattern NOT LIKE '(?i)%'"), 0);
  EXPECT_EQ(db.texts("SELECT pattern FROM signal_rules WHERE id IN (12, 14, 16) ORDER BY id"),
            (std::vector<std::string>{"(?i)How are things progressing at", "(?i)otherwise, good luck with everything",
                                      "(?i)^sales@"}));

  EXPECT_EQ(db.texts("SELECT name || ':' || seq FROM retag_counters ORDER BY name"),
            (std::vector<std::string>{"companies:0", "deals:0", "gong_calls:0"}));
  EXPECT_EQ(db.texts("SELECT id || ':' || vector_mode || ':' || policy_enforced || ':' || policy_source || ':' || "
                     "COALESCE(tenant_id, '-') || ':' || (fetched_at > 0) || ':' || (updated_at > 0) "
                     "FROM team_vector_sync_state"),
            (std::vector<std::string>{"1:local:0:default:-:1:1"}));
  EXPECT_EQ(db.texts("SELECT id || ':' || COALESCE(crdt_snapshot, '-') || ':' || sync_count || ':' || (created_at > 0) "
                     "FROM crdt_sync_state"),
            (std::vector<std::string>{"1:-:0:1"}));
  EXPECT_EQ(db.texts("SELECT id || ':' || COALESCE(holder_id, '-') || ':' || COALESCE(holder_kind, '-') || ':' || "
                     "expires_at FROM pipeline_lease"),
            (std::vector<std::string>{"1:-:-:0"}));
  // The connector row carries its credential kind in the text form that readers parse.
  EXPECT_EQ(db.texts("SELECT connector_id || ' ' || is_enabled || ' ' || auth_kind || ' ' || config_json || ' ' || "
                     "schedule_json FROM connector_configs"),
            (std::vector<std::string>{
                R"(gong 0 api_key {"objects":["transcripts"],"days_lookback":90} {"enabled":true,"frequency_hours":6})"}));

  // Nothing else is seeded.
  for (std::string_view table : {"projects", "companies", "people", "emails", "prompt_rules", "project_type_prompts",
                                 "settings", "team_vector_outbox", "retag_queue", "email_computed_cache"}) {
    EXPECT_EQ(db.count(fmt::format("SELECT COUNT(*) FROM {}", table)), 0) << table;
  }
}

}  // namespace
}  // namespace parvix::store
