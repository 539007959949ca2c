#pragma once
// A store in a temporary folder on a fake clock, migrated unless asked not to be,
// with the statement helpers that tests of store users share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::testing {

class StoreTestBase : public ::testing::Test {
 protected:
  explicit StoreTestBase(std::string_view dir_prefix = "parvix-test", bool migrated = true)
      : dir_(dir_prefix), migrated_(migrated) {}

  void SetUp() override {
    auto opened = store::ValidatedStore::connect(dir_ / "parvix.db");
    ASSERT_TRUE(opened) << opened.error().text();
    if (migrated_) {
      auto m = opened->migrate();
      ASSERT_TRUE(m) << m.error().text();
    }
    store_.emplace(opened->with_clock(clock_));
  }
  void TearDown() override {
    if (store_) store_->pool()->close();
  }

  const store::ValidatedStore& store() const { return *store_; }

  // Runs a statement on a pooled connection; fails the test on error.
  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto conn = store().acquire();
    ASSERT_TRUE(conn) << conn.error().text();
    auto r = (*conn)->execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << " in " << sql;
  }

  template <class T, class... A>
  std::optional<T> scalar(std::string_view sql, const A&... args) {
    auto conn = store().acquire();
    if (!conn) throw std::runtime_error(conn.error().text());
    auto v = (*conn)->query_optional<T>(sql, args...);
    if (!v) throw std::runtime_error(v.error().text() + " in " + std::string(sql));
    return std::move(*v);
  }

  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql).value_or(-1); }

  TempDir dir_;
  FakeClock clock_;
  std::optional<store::ValidatedStore> store_;

 private:
  bool migrated_;
};

}  // namespace parvix::testing
