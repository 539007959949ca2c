#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "parvix/core/hash.hpp"
#include "parvix/core/json.hpp"
#include "parvix/store/migrations.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

using parvix::testing::TempDir;

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

constexpr std::int64_t kFirst = 20240101000000;
constexpr std::int64_t kSecond = 20260115000000;
constexpr std::int64_t kLast = 20261117000000;

// Every bookkeeping row as text, to compare a table before and after.
std::vector<std::string> dump_rows(const ValidatedStore& store) {
  auto conn = must(store.acquire());
  std::vector<std::string> out;
  auto st = must(conn->prepare(
      "SELECT version, description, installed_on, success, hex(checksum) AS c, execution_time FROM schema_migrations "
      "ORDER BY version"));
  EXPECT_TRUE(st.for_each([&](const Row& r) {
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", *r.get<std::int64_t>(0), *r.get<std::string>(1),
                              *r.get<std::string>(2), *r.get<std::int64_t>(3), *r.get<std::string>(4),
                              *r.get<std::int64_t>(5)));
  }));
  return out;
}

TEST(EmbeddedMigrations, ListIsCompleteOrderedAndChecksummed) {
  const auto& list = embedded_migrations();
  ASSERT_EQ(list.size(), 148u);
  EXPECT_EQ(list.front().version, kFirst);
  EXPECT_EQ(list.front().description, "initial schema");
  EXPECT_EQ(list.front().file_name, "20240101000000_initial_schema.sql");
  EXPECT_EQ(list.back().version, kLast);
  EXPECT_EQ(list.back().description, "filing corrections");
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].version, list[i].version);
  for (const auto& m : list) {
    EXPECT_EQ(core::hex_encode(m.checksum), core::sha384_hex(m.sql)) << m.version;
    EXPECT_EQ(std::to_string(m.version).size(), 14u);
  }
  // Versions are numbers, not dates.
  auto pos = [&](std::int64_t v) {
    return std::ranges::find(list, v, &EmbeddedMigration::version) - list.begin();
  };
  EXPECT_EQ(pos(20260200000000) + 1, pos(20260200000001));
  EXPECT_EQ(pos(20260129000100) + 1, pos(20260200000000));
  EXPECT_EQ(pos(20260200000001) + 1, pos(20260201000000));
}

TEST(EmbeddedMigrations, PreviewAndKnownList) {
  auto p = ValidatedStore::migration_sql_preview(kFirst);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->filename, "20240101000000_initial_schema.sql");
  EXPECT_EQ(p->sql, std::string(embedded_migrations().front().sql));
  ASSERT_TRUE(p->modified_at);
  EXPECT_TRUE(p->modified_at->ends_with("+00:00")) << *p->modified_at;
  auto json = core::json::to_json(*p);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "description", "filename", "modified_at", "sql"}));
  EXPECT_FALSE(ValidatedStore::migration_sql_preview(1));

  auto known = ValidatedStore::list_known_migrations();
  ASSERT_EQ(known.size(), 148u);
  EXPECT_EQ(known[1].checksum_hex.size(), 96u);
  EXPECT_EQ(rfc3339_seconds(1'794'943'031), "2026-11-17T19:17:11+00:00");
  EXPECT_EQ(rfc3339_seconds(0), std::nullopt);
}

TEST(Migrate, FreshDatabaseAppliesAllOnceAndRerunChangesNothing) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "m.db"));
  EXPECT_TRUE(must(store.list_applied_migrations()).empty());
  auto before = must(store.list_migrations_combined());
  ASSERT_EQ(before.size(), 148u);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].state, "pending");
    EXPECT_EQ(before[i].version, embedded_migrations()[i].version);
    EXPECT_EQ(before[i].installed_on, std::nullopt);
  }

  ASSERT_TRUE(store.migrate()) << store.migrate().error().text();
  auto rows = dump_rows(store);
  ASSERT_EQ(rows.size(), 148u);
  auto applied = must(store.list_applied_migrations());
  for (const auto& a : applied) {
    EXPECT_TRUE(a.success);
    EXPECT_GE(a.execution_time, 0);
  }
  for (const auto& e : must(store.list_migrations_combined())) EXPECT_EQ(e.state, "applied") << e.version;

  ASSERT_TRUE(store.migrate());
  EXPECT_EQ(dump_rows(store), rows);
}

TEST(Migrate, AppliesOnlyWhatIsMissing) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "m.db"));
  ASSERT_TRUE(store.migrate());
  auto conn = must(store.acquire());
  // Undo the last migration by hand, then only that one runs again.
  ASSERT_TRUE(conn->execute("DELETE FROM schema_migrations WHERE version = ?", kLast));
  ASSERT_TRUE(conn->execute_batch(
      "DROP TABLE crm_domain_releases; DROP TABLE filing_tag_removals; DROP TABLE filing_correction_state;"));
  ASSERT_TRUE(conn->execute("UPDATE schema_migrations SET execution_time = 12345"));
  ASSERT_TRUE(store.migrate());
  auto count = [&](std::string_view where) {
    return must(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM schema_migrations WHERE " + std::string(where)));
  };
  EXPECT_EQ(count("execution_time = 12345"), 147);
  EXPECT_EQ(count("execution_time <> 12345 AND version = 20261117000000"), 1);
}

TEST(Migrate, ModifiedChecksumStopsTheRun) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "m.db"));
  ASSERT_TRUE(store.migrate());
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute("UPDATE schema_migrations SET checksum = x'00' WHERE version = ?", kSecond));
    ASSERT_TRUE(conn->execute("DELETE FROM schema_migrations WHERE version = ?", kLast));
  }
  auto r = store.migrate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Migrate);
  EXPECT_EQ(r.error().text(), "Migration error: migration 20260115000000 was previously applied but has been modified");
  EXPECT_EQ(migration_checksum_mismatch_version(r.error()), kSecond);
  EXPECT_EQ(dump_rows(store).size(), 147u);  // nothing after the mismatch was looked at

  auto status = must(store.list_migrations_combined());
  EXPECT_EQ(status[1].state, "checksum_mismatch");
  EXPECT_EQ(status[1].applied_checksum_hex, "00");
  EXPECT_EQ(status.back().state, "pending");
}

TEST(Migrate, PartlyAppliedRowStopsBeforeAnything) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "m.db"));
  ASSERT_TRUE(store.migrate());
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute("UPDATE schema_migrations SET success = 0 WHERE version = ?", kSecond));
    ASSERT_TRUE(conn->execute("DELETE FROM schema_migrations WHERE version = ?", kLast));
  }
  auto r = store.migrate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Migration error: migration 20260115000000 is partially applied; fix and remove row from "
            "`schema_migrations` table");
  EXPECT_EQ(dump_rows(store).size(), 147u);
  EXPECT_EQ(must(store.list_migrations_combined())[1].state, "failed");
}

TEST(Migrate, UnknownStoredVersionIsToleratedAndListedLast) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "m.db"));
  ASSERT_TRUE(store.migrate());
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute(
        "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (29990101000000, 'from a newer build', 1, x'abcd', 5)"));
  }
  ASSERT_TRUE(store.migrate());
  auto status = must(store.list_migrations_combined());
  ASSERT_EQ(status.size(), 149u);
  const auto& orphan = status.back();
  EXPECT_EQ(orphan.version, 29990101000000);
  EXPECT_EQ(orphan.state, "orphan_applied");
  EXPECT_EQ(orphan.description, "from a newer build");
  EXPECT_EQ(orphan.known_checksum_hex, "");
  EXPECT_EQ(orphan.filename, std::nullopt);
  EXPECT_EQ(orphan.modified_at, std::nullopt);
  EXPECT_EQ(core::json::to_compact(orphan),
            fmt::format("{{\"version\":29990101000000,\"description\":\"from a newer build\",\"state\":"
                        "\"orphan_applied\",\"installed_on\":\"{}\",\"execution_time_ns\":5,"
                        "\"applied_checksum_hex\":\"abcd\",\"known_checksum_hex\":\"\",\"filename\":null,"
                        "\"modified_at\":null}}",
                        *orphan.installed_on));
}

TEST(Migrate, ChecksumMismatchVersionParsing) {
  auto mismatch = [](std::string what) { return StoreError::from_migrate(std::move(what)); };
  EXPECT_EQ(migration_checksum_mismatch_version(
                mismatch("migration  +42  was previously applied but has been modified")),
            42);
  EXPECT_EQ(migration_checksum_mismatch_version(mismatch("migration -7 was previously applied but has been modified")),
            -7);
  EXPECT_EQ(migration_checksum_mismatch_version(mismatch("migration 1 is partially applied")), std::nullopt);
  EXPECT_EQ(migration_checksum_mismatch_version(mismatch("migration v1 was previously applied but has been modified")),
            std::nullopt);
  EXPECT_EQ(migration_checksum_mismatch_version(StoreError(DbError{DbErrorKind::Database, 1, "disk full"})),
            std::nullopt);
}

TEST(Migrate, TwoThreadsOnOneFileBothSucceed) {
  TempDir dir;
  auto path = dir / "m.db";
  auto a = must(ValidatedStore::connect(path));
  auto b = must(ValidatedStore::connect(path));
  StoreResult<void> ra, rb;
  std::thread ta([&] { ra = a.migrate(); });
  std::thread tb([&] { rb = b.migrate(); });
  ta.join();
  tb.join();
  EXPECT_TRUE(ra) << ra.error().text();
  EXPECT_TRUE(rb) << rb.error().text();
  EXPECT_EQ(dump_rows(a).size(), 148u);
}

TEST(Migrate, TwoProcessesOnOneFileBothSucceed) {
  TempDir dir;
  auto path = dir / "m.db";
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = ValidatedStore::connect(path);
      auto r = store ? store->migrate() : StoreResult<void>(std::unexpected(store.error()));
      if (!r) fprintf(stderr, "child (%s): %s\n", store ? "migrate" : "connect", r.error().text().c_str());
      _exit(r ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto store = must(ValidatedStore::connect(path));
  EXPECT_EQ(dump_rows(store).size(), 148u);
  for (const auto& e : must(store.list_migrations_combined())) EXPECT_EQ(e.state, "applied");
}

}  // namespace
}  // namespace parvix::store
