#include <gtest/gtest.h>

#include <stdexcept>

#include <filesystem>

#include "parvix/store/telemetry_sink.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

namespace fs = std::filesystem;
using parvix::testing::LogCapture;
using parvix::testing::ScopedEnv;
using parvix::testing::TempDir;

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

// The main file's table as the schema has it.
constexpr std::string_view kMainTable =
    "CREATE TABLE telemetry_events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL DEFAULT 'log', "
    "level TEXT NOT NULL, source TEXT NOT NULL, message TEXT NOT NULL, occurred_at INTEGER NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'pending', attempts INTEGER NOT NULL DEFAULT 0, last_attempt_at INTEGER, "
    "last_error TEXT, sent_at INTEGER, created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))";

std::vector<std::string> event_rows(Pool& pool) {
  auto conn = must(pool.acquire());
  std::vector<std::string> out;
  auto st = must(conn->prepare("SELECT message, status, attempts FROM telemetry_events ORDER BY id"));
  EXPECT_TRUE(st.for_each([&](const Row& r) {
    out.push_back(*r.get<std::string>(0) + "|" + *r.get<std::string>(1) + "|" + std::to_string(*r.get<std::int64_t>(2)));
  }));
  return out;
}

TEST(TelemetryPath, NamingRule) {
  using telemetry_sink::telemetry_db_path;
  struct Case {
    const char* main;
    std::optional<const char*> side;
  };
  const Case cases[] = {
      {"/data/parvix.db", "/data/parvix-telemetry.db"},
      {"parvix.db", "parvix-telemetry.db"},
      {"/d/work.sqlite", "/d/work-telemetry.db"},
      {"/d/a.b.db", "/d/a.b-telemetry.db"},
      {"/d/store", "/d/store-telemetry.db"},
      {"/d/.store", "/d/.store-telemetry.db"},
      {":memory:", std::nullopt},
      {"/", std::nullopt},
      {"/d/.", std::nullopt},
      {"/d/..", std::nullopt},
      {"", std::nullopt},
      {"/d/\xff.db", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = telemetry_db_path(c.main);
    if (c.side) {
      ASSERT_TRUE(got) << c.main;
      EXPECT_EQ(got->native(), *c.side);
    } else {
      EXPECT_FALSE(got) << c.main;
    }
  }
}

TEST(TelemetrySink, SwitchTurnsTheSideFileOff) {
  TempDir dir;
  struct Case {
    const char* value;
    bool side;
  };
  for (auto c : {Case{" 0 ", false}, Case{"false", true}, Case{"no", true}}) {
    ScopedEnv env;
    env.set("PARVIX_TELEMETRY_SEPARATE_DB", c.value);
    auto main = dir / (std::string("main") + (c.side ? "1" : "0") + c.value + ".db");
    auto side = telemetry_sink::open(main, std::chrono::seconds(5));
    EXPECT_EQ(side != nullptr, c.side) << c.value;
  }
}

TEST(TelemetrySink, ConnectRegistersTheSideFileAndRecordGoesThere) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  EXPECT_TRUE(fs::is_regular_file(dir / "parvix-telemetry.db"));
  EXPECT_NE(store.telemetry_pool(), store.pool());
  EXPECT_EQ(telemetry_sink::pool_for(*store.pool()), store.telemetry_pool());
  EXPECT_EQ(ValidatedStore::from_pool(store.pool()).telemetry_pool(), store.telemetry_pool());

  ASSERT_TRUE(telemetry_sink::record(store.pool(), "log", "warn", "sync", "one", 1'700'000'000));
  auto conn = must(store.telemetry_pool()->acquire());
  auto st = must(conn->prepare("SELECT kind, status, attempts, created_at FROM telemetry_events"));
  ASSERT_TRUE(must(st.step()));
  EXPECT_EQ(must(st.row().get<std::string>("kind")), "log");
  EXPECT_EQ(must(st.row().get<std::string>("status")), "pending");
  EXPECT_EQ(must(st.row().get<std::int64_t>("attempts")), 0);
  EXPECT_GT(must(st.row().get<std::int64_t>("created_at")), 1'600'000'000);
}

TEST(TelemetrySink, MigrationMovesMainRowsOnceAndSilentlyAfter) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute(kMainTable));
    for (int i = 1; i <= 5; ++i)
      ASSERT_TRUE(conn->execute(
          "INSERT INTO telemetry_events (level, source, message, occurred_at, status, attempts) VALUES "
          "('warn', 'test', ?, ?, ?, ?)",
          "event " + std::to_string(i), 100 + i, i % 2 ? "pending" : "sent", i));
  }
  // One row already in the side file keeps its place before the moved ones.
  ASSERT_TRUE(telemetry_sink::record(store.pool(), "log", "info", "test", "earlier", 1));

  {
    LogCapture logs;
    ASSERT_TRUE(store.migrate());
    EXPECT_EQ(logs.count("telemetry: moved existing rows into the telemetry file moved=5"), 1u);
  }
  EXPECT_EQ(event_rows(*store.telemetry_pool()),
            (std::vector<std::string>{"earlier|pending|0", "event 1|pending|1", "event 2|sent|2", "event 3|pending|3",
                                      "event 4|sent|4", "event 5|pending|5"}));
  EXPECT_TRUE(event_rows(*store.pool()).empty());

  LogCapture logs;
  ASSERT_TRUE(store.migrate());
  EXPECT_FALSE(logs.contains("telemetry"));
  EXPECT_EQ(event_rows(*store.telemetry_pool()).size(), 6u);
}

TEST(TelemetrySink, UnopenableSideFileKeepsTelemetryInTheMainFile) {
  TempDir dir;
  fs::create_directories(dir / "parvix-telemetry.db");  // a folder where the file would go
  LogCapture logs;
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "telemetry: could not open its own file; keeping it in the main "
                                                 "database path=" + (dir / "parvix-telemetry.db").native()));
  EXPECT_EQ(store.telemetry_pool(), store.pool());
  EXPECT_EQ(telemetry_sink::pool_for(*store.pool()), nullptr);

  {
    auto conn = must(store.acquire());
    ASSERT_TRUE(conn->execute(kMainTable));
  }
  ASSERT_TRUE(telemetry_sink::record(store.pool(), "log", "error", "daemon", "kept", 5));
  ASSERT_TRUE(store.migrate());
  EXPECT_EQ(event_rows(*store.pool()), std::vector<std::string>{"kept|pending|0"});
}

TEST(TelemetrySink, CopyIntoLeavesTheSourceRows) {
  TempDir dir;
  auto store = must(ValidatedStore::connect(dir / "parvix.db"));
  ASSERT_TRUE(telemetry_sink::record(store.pool(), "log", "warn", "a", "first", 1));
  ASSERT_TRUE(telemetry_sink::record(store.pool(), "log", "warn", "a", "second", 2));

  auto target = must(Connection::open({.path = (dir / "snapshot.db").native()}));
  ASSERT_TRUE(target.execute(kMainTable));
  ASSERT_TRUE(telemetry_sink::copy_into(target, *store.pool(), *store.telemetry_pool()));
  EXPECT_EQ(must(target.query_one<std::string>("SELECT group_concat(message, ',') FROM telemetry_events")),
            "first,second");
  EXPECT_EQ(event_rows(*store.telemetry_pool()).size(), 2u);
  EXPECT_EQ(must(target.query_one<std::int64_t>(
                "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'telemetry_file'")),
            0);
}

}  // namespace
}  // namespace parvix::store
