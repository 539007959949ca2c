#include "parvix/store/busy.hpp"

#include <cstdint>

#include "parvix/core/env.hpp"

namespace parvix::store {

std::chrono::seconds db_busy_timeout() {
  auto secs = core::env::read_int<std::uint64_t>("PARVIX_DB_BUSY_TIMEOUT_SECS", 1, 600);
  return std::chrono::seconds(secs ? static_cast<std::int64_t>(*secs) : 30);
}

bool busy_retry_enabled() {
  auto v = core::env::read_normalized("PARVIX_DB_BUSY_RETRY");
  return !(v && *v == "0");
}

std::vector<std::chrono::milliseconds> busy_write_schedule() {
  if (!busy_retry_enabled()) return {};
  using std::chrono::seconds;
  return {seconds(2), seconds(5), seconds(10), seconds(20), seconds(30), seconds(60)};
}

}  // namespace parvix::store
