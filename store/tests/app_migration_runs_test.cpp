#include <gtest/gtest.h>

#include <stdexcept>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

using parvix::testing::FakeClock;
using parvix::testing::LogCapture;
using parvix::testing::TempDir;

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

class RunLog : public ::testing::Test {
 protected:
  TempDir dir;
  FakeClock clock{1'767'225'600};  // 2026-01-01T00:00:00Z
  ValidatedStore store = must(ValidatedStore::connect(dir / "r.db")).with_clock(clock);

  std::int64_t count(std::string_view sql) {
    auto conn = must(store.acquire());
    return must(conn->query_one<std::int64_t>(sql));
  }
};

TEST_F(RunLog, MarkersCountOnlySuccessRows) {
  ASSERT_TRUE(store.ensure_app_migration_runs_table());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_app_migration_runs_started_at'"), 1);
  EXPECT_FALSE(must(store.app_migration_run_exists("job_v1")));

  auto id = must(store.record_migration_run("job_v1", "data", "run", std::nullopt, std::string("startup")));
  ASSERT_TRUE(store.complete_migration_run(id, 12, false, std::string("boom")));
  EXPECT_FALSE(must(store.app_migration_run_exists("job_v1")));

  clock.advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(store.record_app_migration_run("job_v1", "repair"));
  EXPECT_TRUE(must(store.app_migration_run_exists("job_v1")));

  auto conn = must(store.acquire());
  auto st = must(conn->prepare(
      "SELECT target_kind, action, started_at, completed_at, duration_ms, success, error_message, app_version, "
      "triggered_by FROM app_migration_runs ORDER BY id"));
  ASSERT_TRUE(must(st.step()));
  auto r = st.row();
  EXPECT_EQ(must(r.get<std::string>("started_at")), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(must(r.get<std::int64_t>("duration_ms")), 12);
  EXPECT_EQ(must(r.get<std::string>("error_message")), "boom");
  EXPECT_EQ(must(r.get<std::optional<std::string>>("app_version")), std::nullopt);
  ASSERT_TRUE(must(st.step()));
  r = st.row();
  EXPECT_EQ(must(r.get<std::string>("target_kind")), "data");
  EXPECT_EQ(must(r.get<std::string>("action")), "repair");
  EXPECT_EQ(must(r.get<std::string>("started_at")), "2026-01-01T00:00:01.500+00:00");
  EXPECT_EQ(must(r.get<std::string>("completed_at")), "2026-01-01T00:00:01.500+00:00");
  EXPECT_EQ(must(r.get<std::int64_t>("success")), 1);
  EXPECT_EQ(must(r.get<std::string>("app_version")), "0.1.0");
  EXPECT_EQ(must(r.get<std::string>("triggered_by")), "startup");
}

TEST_F(RunLog, FailedOneTimeJobLeavesNoMarkerAndRunsAgain) {
  int runs = 0;
  LogCapture logs;
  auto failing = [&]() -> StoreResult<void> {
    ++runs;
    return store_fail(StoreError::other("disk full"));
  };
  ASSERT_TRUE(store.run_one_time_job("repair_v1", "repair", failing));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "repair_v1: failed; it runs again at the next start error=disk full"));
  EXPECT_FALSE(must(store.app_migration_run_exists("repair_v1")));

  auto working = [&]() -> StoreResult<void> {
    ++runs;
    return {};
  };
  ASSERT_TRUE(store.run_one_time_job("repair_v1", "repair", working));
  ASSERT_TRUE(store.run_one_time_job("repair_v1", "repair", working));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_migration_runs WHERE target = 'repair_v1'"), 1);
}

TEST_F(RunLog, ReapersEndRunningRows) {
  auto conn = must(store.acquire());
  ASSERT_TRUE(conn->execute_batch(
      "CREATE TABLE pipeline_runs (run_id TEXT PRIMARY KEY, status TEXT, finished_at INTEGER, error TEXT);"
      "INSERT INTO pipeline_runs VALUES ('a', 'running', NULL, NULL), ('b', 'completed', 5, NULL);"
      "CREATE TABLE sync_runs (id INTEGER PRIMARY KEY, status TEXT, started_at INTEGER, completed_at INTEGER,"
      " duration_ms INTEGER, error_message TEXT);"
      "INSERT INTO sync_runs VALUES (1, 'running', 1767225500, NULL, NULL, NULL),"
      " (2, 'running', 1767225700, NULL, NULL, NULL), (3, 'success', 1, 2, 1000, NULL);"));
  EXPECT_EQ(must(store.reap_orphan_pipeline_runs()), 1u);
  EXPECT_EQ(must(store.reap_orphan_sync_runs()), 2u);
  EXPECT_EQ(must(conn->query_one<std::string>(
                "SELECT status || '|' || finished_at || '|' || error FROM pipeline_runs WHERE run_id = 'a'")),
            "canceled|1767225600|Daemon restarted while pipeline was running");
  EXPECT_EQ(must(conn->query_one<std::string>(
                "SELECT group_concat(status || '|' || completed_at || '|' || duration_ms || '|' || error_message, ';')"
                " FROM sync_runs WHERE id IN (1, 2)")),
            "failed|1767225600|100000|Interrupted — app closed while sync was running;"
            "failed|1767225600|0|Interrupted — app closed while sync was running");
  EXPECT_EQ(must(store.reap_orphan_sync_runs()), 0u);
}

TEST_F(RunLog, DeleteTableRowsInsideTheCallersTransaction) {
  auto conn = must(store.acquire());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE emails (id INTEGER); INSERT INTO emails VALUES (1), (2);"));
  LogCapture logs;
  {
    auto tx = must(Transaction::begin(*conn));
    ASSERT_TRUE(ValidatedStore::delete_table_rows_in_tx(tx, "emails"));
    ASSERT_TRUE(ValidatedStore::delete_table_rows_in_tx(tx, "no_such_table_here"));
    EXPECT_EQ(must(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM emails")), 0);
  }  // not committed
  EXPECT_EQ(must(conn->query_one<std::int64_t>("SELECT COUNT(*) FROM emails")), 2);
  EXPECT_TRUE(logs.contains(spdlog::level::debug,
                            "Skipping delete for missing table during maintenance table=no_such_table_here"));
  EXPECT_FALSE(logs.contains(spdlog::level::warn, "Skipping"));
}

}  // namespace
}  // namespace parvix::store
