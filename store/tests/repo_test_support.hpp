#pragma once
// A migrated store in a temporary folder with a fake clock, for the repository tests.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/store_fixture.hpp"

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
class StoreFixture : public parvix::testing::StoreTestBase {
 protected:
  explicit StoreFixture(bool migrated = true) : StoreTestBase("parvix-repo", migrated) {}
};

}  // namespace parvix::store::repo_test
