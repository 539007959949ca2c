// Helpers shared by the repository operations that are not templates.
#include "repo_support.hpp"

#include <chrono>

#include <fmt/format.h>

namespace parvix::store::repo_detail {

StoreResult<std::int64_t> checked_unix_now(const core::Clock& clock) {
  auto since = clock.now().time_since_epoch();
  if (since.count() < 0) {
    auto behind = std::chrono::duration_cast<std::chrono::duration<double>>(-since).count();
    return store_fail(
        StoreError::other(fmt::format("System clock error: the clock is {}s before the Unix epoch", behind)));
  }
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

}  // namespace parvix::store::repo_detail
