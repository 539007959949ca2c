#pragma once
// A migrated store in a temporary folder with a fake clock, for the repository tests.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store::repo_test {

// The value, or the test fails with the store's error.
template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

inline void must_ok(const StoreResult<void>& r) {
  if (!r) throw std::runtime_error(r.error().text());
}

// A store on a fresh file. With `migrated` the full schema is in place.
class StoreFixture : public ::testing::Test {
 protected:
  explicit StoreFixture(bool migrated = true) : migrated_(migrated) {}

  void SetUp() override {
    auto opened = ValidatedStore::connect(dir_ / "parvix.db");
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

  const ValidatedStore& store() const { return *store_; }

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

  parvix::testing::TempDir dir_{"parvix-repo"};
  parvix::testing::FakeClock clock_{1'767'225'600};
  std::optional<ValidatedStore> store_;
  bool migrated_;
};

}  // namespace parvix::store::repo_test
