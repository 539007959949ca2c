#include <gtest/gtest.h>

#include <stdexcept>

#include "parvix/core/hash.hpp"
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

EmbeddedMigration make(std::int64_t version, std::string description, std::string_view sql) {
  EmbeddedMigration m;
  m.version = version;
  m.description = std::move(description);
  m.sql = sql;
  m.checksum = core::sha384(sql);
  m.file_name = std::to_string(version) + ".sql";
  return m;
}

class MigrationActions : public ::testing::Test {
 protected:
  TempDir dir;
  ValidatedStore store = must(ValidatedStore::connect(dir / "m.db"));
  std::vector<EmbeddedMigration> list{
      make(1, "create t", "CREATE TABLE t (a INTEGER);"),
      make(2, "add b", "ALTER TABLE t ADD COLUMN b TEXT;\nCREATE TABLE u (x INTEGER);"),
      make(3, "add c", "ALTER TABLE t ADD COLUMN c TEXT;\n-- a comment\nCREATE TABLE IF NOT EXISTS v (x INTEGER);"),
      make(4, "half", "CREATE TABLE w (x INTEGER);\nINSERT INTO nosuch VALUES (1);"),
  };

  std::int64_t count(std::string_view sql) {
    auto conn = must(store.acquire());
    return must(conn->query_one<std::int64_t>(sql));
  }
  bool has_table(std::string_view name) {
    auto conn = must(store.acquire());
    return must(conn->query_optional<std::int64_t>("SELECT 1 FROM sqlite_master WHERE name = ?", name)).has_value();
  }
};

TEST_F(MigrationActions, PendingRunReportsWhatItApplied) {
  std::span<const EmbeddedMigration> first_two(list.data(), 2);
  auto run = must(store.run_pending_migrations(first_two));
  EXPECT_EQ(run.applied, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(must(store.run_pending_migrations(first_two)).applied.empty());
}

TEST_F(MigrationActions, SingleRunRefusesAppliedUnlessForcedAndRollsBackWhole) {
  std::span<const EmbeddedMigration> first_two(list.data(), 2);
  ASSERT_TRUE(store.run_pending_migrations(first_two));

  auto refused = store.run_single_migration(2, false, list);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Migration 2 is already applied successfully \u2014 pass force=true to re-run");

  // Forced: the column is there already (passed over), but u exists, so the
  // whole run is undone and the row stays as it was.
  auto forced = store.run_single_migration(2, true, list);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().message, "Migration 2 failed and was rolled back: table u already exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE version = 2 AND success = 1"), 1);

  auto missing = store.run_single_migration(99, true, list);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No embedded migration with version 99");
}

TEST_F(MigrationActions, DuplicateColumnIsPassedOverAndTheRestRuns) {
  ASSERT_TRUE(store.run_pending_migrations(std::span<const EmbeddedMigration>(list.data(), 2)));
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute("ALTER TABLE t ADD COLUMN c TEXT"));
  }
  ASSERT_TRUE(store.run_single_migration(3, false, list));
  EXPECT_TRUE(has_table("v"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE version = 3 AND success = 1 AND execution_time >= 0"),
            1);
}

TEST_F(MigrationActions, FailureMidwayLeavesNeitherStatementsNorRow) {
  ASSERT_TRUE(store.run_pending_migrations(std::span<const EmbeddedMigration>(list.data(), 1)));
  auto r = store.run_single_migration(4, false, list);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Migration 4 failed and was rolled back: no such table: nosuch"));
  EXPECT_FALSE(has_table("w"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE version = 4"), 0);
}

TEST_F(MigrationActions, UnknownAppliedVersionIsRefusedOnlyWhenAsked) {
  std::span<const EmbeddedMigration> first(list.data(), 1);
  ASSERT_TRUE(store.run_pending_migrations(first));
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute(
        "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (777, 'from a newer build', 1, x'00', 0)"));
  }
  auto conn = must(store.acquire());
  auto refused = apply_migrations(*conn, {.migrations = list, .refuse_unknown_applied = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Migration error: migration 777 was previously applied but is missing in the resolved migrations");
  EXPECT_EQ(extract_missing_migration_version(refused.error()), "777");
  EXPECT_FALSE(has_table("u"));  // nothing applied before the refusal

  EXPECT_TRUE(apply_migrations(*conn, {.migrations = std::span<const EmbeddedMigration>(list.data(), 2)}));
  EXPECT_FALSE(extract_missing_migration_version(StoreError::other("migration  was previously applied but is "
                                                                   "missing in the resolved migrations")));
}

}  // namespace
}  // namespace parvix::store
