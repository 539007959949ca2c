#include <gtest/gtest.h>

#include <stdexcept>

#include <thread>

#include "parvix/store/pool.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

using namespace std::chrono_literals;
using parvix::testing::TempDir;

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

Connection open_file(const TempDir& dir, std::string_view name = "s.db") {
  return must(Connection::open({.path = (dir / name).native()}));
}

TEST(Sqlite, BindsAndReadsByTypeAndName) {
  TempDir dir;
  auto c = open_file(dir);
  ASSERT_TRUE(c.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)"));
  const std::array<std::uint8_t, 3> bytes{0, 1, 255};
  std::optional<std::string> none;
  ASSERT_TRUE(c.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::int64_t{-7}, 2.5, "it's \"quoted\"; DROP TABLE t",
                        BlobRef(bytes), none));
  auto st = must(c.prepare("SELECT * FROM t"));
  ASSERT_TRUE(must(st.step()));
  auto row = st.row();
  EXPECT_EQ(must(row.get<std::int64_t>("i")), -7);
  EXPECT_EQ(must(row.get<double>("r")), 2.5);
  EXPECT_EQ(must(row.get<std::string>("s")), "it's \"quoted\"; DROP TABLE t");
  EXPECT_EQ(must(row.get<Blob>("b")), (Blob{0, 1, 255}));
  EXPECT_EQ(must(row.get<std::optional<std::string>>("n")), std::nullopt);

  auto missing = row.get<std::int64_t>("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().db->kind, DbErrorKind::ColumnNotFound);
  auto wrong = row.get<std::int64_t>("s");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().db->kind, DbErrorKind::Decode);
  EXPECT_EQ(row.get_or<std::int64_t>("s", 42), 42);
  EXPECT_FALSE(must(st.step()));
}

TEST(Sqlite, RefusesTextsWithSeveralStatements) {
  TempDir dir;
  auto c = open_file(dir);
  ASSERT_TRUE(c.execute("CREATE TABLE t (x INTEGER)"));
  auto r = c.execute("INSERT INTO t VALUES (1); DROP TABLE t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(c.execute("INSERT INTO t VALUES (1); -- trailing comment"));
  EXPECT_EQ(must(c.query_one<std::int64_t>("SELECT COUNT(*) FROM t")), 1);
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  auto c = open_file(dir);
  ASSERT_TRUE(c.execute("CREATE TABLE t (x INTEGER)"));
  {
    auto tx = must(Transaction::begin(c));
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(must(c.query_one<std::int64_t>("SELECT COUNT(*) FROM t")), 0);
  {
    auto tx = must(Transaction::begin(c));
    ASSERT_TRUE(c.execute("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx.commit());
  }
  EXPECT_EQ(must(c.query_one<std::int64_t>("SELECT COUNT(*) FROM t")), 1);
}

TEST(Sqlite, VectorExtensionAnswersNearestNeighbours) {
  TempDir dir;
  auto c = open_file(dir);
  ASSERT_TRUE(c.execute("CREATE VIRTUAL TABLE v USING vec0(embedding float[3] distance_metric=cosine)"));
  const char* vectors[] = {"[1, 0, 0]", "[0, 1, 0]", "[0.9, 0.1, 0]", "[0, 0, 1]"};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(c.execute("INSERT INTO v (rowid, embedding) VALUES (?, ?)", i + 1, vectors[i]));
  auto st = must(c.prepare("SELECT rowid, distance FROM v WHERE embedding MATCH ? AND k = ? ORDER BY distance",
                           "[1, 0, 0]", 2));
  std::vector<std::int64_t> ids;
  std::vector<double> distances;
  ASSERT_TRUE(st.for_each([&](const Row& r) {
    ids.push_back(*r.get<std::int64_t>("rowid"));
    distances.push_back(*r.get<double>("distance"));
  }));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
  EXPECT_NEAR(distances[0], 0.0, 1e-6);
  EXPECT_GT(distances[1], 0.0);
}

TEST(Sqlite, ExtensionLoadingIsOffAfterOpen) {
  TempDir dir;
  auto c = open_file(dir);
  auto r = c.query_one<std::string>("SELECT load_extension('/nonexistent/lib.so')");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not authorized"), std::string::npos) << r.error().text();
}

TEST(Pool, WaitsThenTimesOut) {
  TempDir dir;
  PoolOptions o;
  o.connection.path = (dir / "p.db").native();
  o.max_connections = 1;
  o.acquire_timeout = 300ms;
  auto pool = must(Pool::open(o));
  EXPECT_EQ(pool->size(), 1u);
  auto held = must(pool->acquire());
  auto second = pool->acquire();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Database error: pool timed out while waiting for an open connection");

  // A waiter is served once the connection comes back.
  std::thread giver([&] {
    std::this_thread::sleep_for(20ms);
    held = PooledConnection();
  });
  auto waited = pool->acquire();
  giver.join();
  EXPECT_TRUE(waited);
}

TEST(Pool, ConnectionHandedBackInsideATransactionIsRolledBack) {
  TempDir dir;
  PoolOptions o;
  o.connection.path = (dir / "p.db").native();
  o.max_connections = 1;
  auto pool = must(Pool::open(o));
  {
    auto c = must(pool->acquire());
    ASSERT_TRUE(c->execute("CREATE TABLE t (x INTEGER)"));
    ASSERT_TRUE(c->execute_batch("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
  }
  auto c = must(pool->acquire());
  EXPECT_FALSE(c->in_transaction());
  EXPECT_EQ(must(c->query_one<std::int64_t>("SELECT COUNT(*) FROM t")), 0);
}

TEST(Pool, FailingAfterConnectFailsTheOpen) {
  TempDir dir;
  PoolOptions o;
  o.connection.path = (dir / "p.db").native();
  o.after_connect = [](Connection& c) -> StoreResult<void> {
    auto r = c.execute("PRAGMA no_such_thing = nonsense(");
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto pool = Pool::open(o);
  ASSERT_FALSE(pool);
  EXPECT_TRUE(pool.error().text().starts_with("Database error: ")) << pool.error().text();
}

}  // namespace
}  // namespace parvix::store
