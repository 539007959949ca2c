#include <gtest/gtest.h>

#include <stdexcept>

#include <filesystem>
#include <thread>

#include "parvix/store/busy.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using parvix::testing::LogCapture;
using parvix::testing::RecordingSleeper;
using parvix::testing::ScopedEnv;
using parvix::testing::TempDir;

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

TEST(BusyTimeout, EnvironmentValues) {
  struct Case {
    std::optional<const char*> value;
    std::int64_t seconds;
  };
  const Case cases[] = {{std::nullopt, 30}, {"", 30},     {"0", 30},      {"601", 30},  {"-5", 30},
                        {"1e3", 30},        {"+", 30},    {"abc", 30},    {"1", 1},     {"600", 600},
                        {" 600 ", 600},     {"+600", 600}, {"99999999999999999999999", 30}};
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.value) env.set("PARVIX_DB_BUSY_TIMEOUT_SECS", *c.value);
    else env.unset("PARVIX_DB_BUSY_TIMEOUT_SECS");
    EXPECT_EQ(db_busy_timeout(), std::chrono::seconds(c.seconds)) << "value '" << c.value.value_or("<unset>") << "'";
  }
}

TEST(BusyRetry, Switch) {
  struct Case {
    std::optional<const char*> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, true}, {"0", false}, {" 0 ", false}, {"00", true}, {"false", true}, {"", true}};
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.value) env.set("PARVIX_DB_BUSY_RETRY", *c.value);
    else env.unset("PARVIX_DB_BUSY_RETRY");
    EXPECT_EQ(busy_retry_enabled(), c.on) << "value '" << c.value.value_or("<unset>") << "'";
    EXPECT_EQ(busy_write_schedule().size(), c.on ? 6u : 0u);
  }
}

TEST(Connect, CreatesMissingFoldersAndSetsPragmas) {
  TempDir dir;
  auto path = dir / "a/b/c/parvix.db";
  auto store = must(ValidatedStore::connect(path));
  EXPECT_TRUE(fs::is_regular_file(path));

  auto conn = must(store.acquire());
  EXPECT_EQ(must(conn->query_one<std::string>("PRAGMA journal_mode")), "wal");
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA synchronous")), 1);  // NORMAL
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA foreign_keys")), 1);
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA cache_size")), -16384);
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA temp_store")), 2);  // MEMORY
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA wal_autocheckpoint")), 1000);
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA busy_timeout")), 30'000);
}

TEST(Connect, ExplicitBusyTimeoutReachesEveryConnection) {
  TempDir dir;
  auto store = must(ValidatedStore::connect_with_busy_timeout(dir / "t.db", 7s));
  auto a = must(store.acquire());
  auto b = must(store.acquire());  // a second, newly opened connection
  EXPECT_EQ(must(a->query_one<std::int64_t>("PRAGMA busy_timeout")), 7000);
  EXPECT_EQ(must(b->query_one<std::int64_t>("PRAGMA busy_timeout")), 7000);
}

TEST(Connect, UnwritableParentIsAnIoError) {
  TempDir dir;
  dir.write("blocker", "a file where a folder is needed");
  auto r = ValidatedStore::connect(dir / "blocker/sub/parvix.db");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Io);
  EXPECT_TRUE(r.error().text().starts_with("IO error: ")) << r.error().text();
}

TEST(Connect, PathCharactersAreNotInterpreted) {
  TempDir dir;
  // Names that a URI form would cut or reinterpret.
  for (std::string name : {"odd?mode=ro.db", "hash#frag.db", "pct%20name.db"}) {
    auto path = dir / name;
    auto store = must(ValidatedStore::connect(path));
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute("CREATE TABLE t (x INTEGER)"));
    EXPECT_TRUE(fs::is_regular_file(path)) << name;
  }
  // A relative name starting with "file:" stays a file name too.
  auto old = fs::current_path();
  fs::current_path(dir.path());
  {
    auto store = must(ValidatedStore::connect("file:x.db?mode=memory"));
    auto conn = must(store.acquire());
    EXPECT_TRUE(conn->execute("CREATE TABLE t (x INTEGER)"));
  }
  fs::current_path(old);
  EXPECT_TRUE(fs::is_regular_file(dir / "file:x.db?mode=memory"));
}

TEST(ReadOnly, MissingFileFailsAndCreatesNothing) {
  TempDir dir;
  auto path = dir / "missing.db";
  auto r = ReadOnlyStore::connect_readonly(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Db);
  EXPECT_TRUE(r.error().text().starts_with("Database error: ")) << r.error().text();
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ReadOnly, IsQueryOnlyAndReadsProjectTypes) {
  TempDir dir;
  auto path = dir / "p.db";
  {
    auto store = must(ValidatedStore::connect(path));
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE projects (id INTEGER PRIMARY KEY, project_type TEXT);"
        "INSERT INTO projects VALUES (1, '\"Sales Opportunity\"'), (2, 'Plain text'), (3, '[\"x\"]');"));
  }
  auto ro = must(ReadOnlyStore::connect_readonly(path));
  EXPECT_EQ(must(ro->get_project_type(1)), "Sales Opportunity");
  EXPECT_EQ(must(ro->get_project_type(2)), "Plain text");
  EXPECT_EQ(must(ro->get_project_type(3)), "[\"x\"]");
  EXPECT_EQ(must(ro->get_project_type(99)), "Project");

  auto conn = must(ro->pool()->acquire());
  EXPECT_EQ(must(conn->query_one<std::int64_t>("PRAGMA query_only")), 1);
  auto w = conn->execute("INSERT INTO projects VALUES (4, 'x')");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, StoreErrorKind::Db);
}

TEST(LockedErrors, Recognition) {
  EXPECT_TRUE(is_locked_message("database is locked"));
  EXPECT_TRUE(is_locked_message("Database error: DATABASE TABLE IS LOCKED now"));
  EXPECT_TRUE(is_locked_message("x Database Is Locked"));
  EXPECT_FALSE(is_locked_message("database schema is locked: main"));
  EXPECT_FALSE(is_locked_message(""));
  EXPECT_TRUE(is_locked_error(StoreError(DbError{DbErrorKind::Database, SQLITE_BUSY, "database is locked"})));
  EXPECT_FALSE(is_locked_error(StoreError::other("disk I/O error")));
}

TEST(LockedErrors, DuplicateColumnOnlyFromTheDatabase) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "d.db"));
  auto conn = must(store.acquire());
  ASSERT_TRUE(conn->execute("CREATE TABLE t (a INTEGER)"));
  auto dup = conn->execute("ALTER TABLE t ADD COLUMN a INTEGER");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(is_duplicate_column_error(dup.error()));
  EXPECT_TRUE(is_duplicate_column_error(*dup.error().db));
  EXPECT_FALSE(is_duplicate_column_error(DbError{DbErrorKind::PoolTimedOut, 0, "duplicate column name: a"}));
}

// A write that meets the other connection's write lock.
TEST(BusyWriteRetry, RepeatsARealLockedWriteUntilItLands) {
  TempDir dir;
  auto path = dir / "lock.db";
  auto store = must(ValidatedStore::connect(path));
  auto holder = must(store.acquire());
  ASSERT_TRUE(holder->execute("CREATE TABLE t (x INTEGER)"));
  auto tx = must(Transaction::begin(*holder));

  auto writer = must(Connection::open({.path = path.native(), .busy_timeout = 0ms}));
  // The wait ends the other writer's transaction, as the other program would.
  struct ReleasingSleeper : core::Sleeper {
    Transaction* tx;
    std::vector<std::chrono::milliseconds> waits;
    void sleep_for(std::chrono::milliseconds d) override {
      waits.push_back(d);
      ASSERT_TRUE(tx->commit());
    }
  } sleeper;
  sleeper.tx = &tx;

  LogCapture logs;
  int calls = 0;
  auto r = retry_write_while_locked(
      "verdict fingerprint", [&] { ++calls; return writer.execute("INSERT INTO t VALUES (1)"); }, sleeper);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sleeper.waits, std::vector<std::chrono::milliseconds>{2s});
  EXPECT_TRUE(logs.contains(spdlog::level::warn,
                            "database busy — waiting to save again what=verdict fingerprint attempt=1 wait_secs=2"));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "saved after the database was busy what=verdict fingerprint attempts=2"));
}

TEST(BusyWriteRetry, DefaultScheduleGivesUpAfterSevenAttempts) {
  ScopedEnv env;
  env.unset("PARVIX_DB_BUSY_RETRY");
  RecordingSleeper sleeper;
  LogCapture logs;
  int calls = 0;
  auto r = retry_write_while_locked(
      "deal score",
      [&]() -> StoreResult<int> {
        ++calls;
        return db_fail(DbErrorKind::Database, "database is locked", SQLITE_BUSY);
      },
      sleeper);
  ASSERT_FALSE(r);
  EXPECT_EQ(calls, 7);
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{2s, 5s, 10s, 20s, 30s, 60s}));
  int attempt = 1;
  for (int secs : {2, 5, 10, 20, 30, 60}) {
    EXPECT_TRUE(logs.contains(spdlog::level::warn, fmt::format("attempt={} wait_secs={}", attempt++, secs)));
  }
  EXPECT_EQ(logs.count("database busy"), 6u);
  EXPECT_FALSE(logs.contains("saved after"));
}

TEST(BusyWriteRetry, OtherErrorsAndSwitchedOffRunOnce) {
  RecordingSleeper sleeper;
  int calls = 0;
  auto other = retry_write_while_locked(
      "x", [&]() -> StoreResult<int> { ++calls; return store_fail(StoreError::other("UNIQUE constraint failed")); },
      sleeper);
  EXPECT_FALSE(other);
  EXPECT_EQ(calls, 1);

  ScopedEnv env;
  env.set("PARVIX_DB_BUSY_RETRY", " 0 ");
  calls = 0;
  auto off = retry_write_while_locked(
      "x", [&]() -> StoreResult<int> { ++calls; return db_fail(DbErrorKind::Database, "database is locked"); },
      sleeper);
  EXPECT_FALSE(off);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sleeper.waits().empty());
}

TEST(RetryIfLocked, ThreeAttemptsWithGrowingWaits) {
  RecordingSleeper sleeper;
  LogCapture logs;
  int calls = 0;
  auto locked = retry_if_locked(
      [&]() -> StoreResult<int> { ++calls; return db_fail(DbErrorKind::Database, "database is locked"); }, sleeper);
  EXPECT_FALSE(locked);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{250ms, 750ms}));
  EXPECT_TRUE(logs.lines().empty());

  calls = 0;
  auto second = retry_if_locked(
      [&]() -> StoreResult<int> {
        if (++calls == 1) return db_fail(DbErrorKind::Database, "database table is locked");
        return 5;
      },
      sleeper);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 5);
  EXPECT_EQ(calls, 2);
}

TEST(Handle, ClonesShareSyncSenderAndOnceCell) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "h.db"));
  auto copy = store.clone();
  struct Sender : sync::SyncSender {
    void send(const sync::SyncEvent&) override {}
  };
  EXPECT_EQ(store.sync_sender(), nullptr);
  auto s = std::make_shared<Sender>();
  copy.set_sync_sender(s);
  EXPECT_EQ(store.sync_sender(), s);

  int runs = 0;
  auto fail = store.prompt_schema_once().get_or_try_init([&]() -> StoreResult<void> {
    ++runs;
    return store_fail(StoreError::other("not yet"));
  });
  EXPECT_FALSE(fail);
  EXPECT_FALSE(copy.prompt_schema_once().is_set());
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(copy.prompt_schema_once().get_or_try_init([&]() -> StoreResult<void> { ++runs; return {}; }));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(store.prompt_schema_once().is_set());
}

}  // namespace
}  // namespace parvix::store
