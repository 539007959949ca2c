// The shared SipHash-1-3 text hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/core/text_hash.hpp"

namespace parvix::core {
namespace {

TEST(TextHash, KnownValuesAcrossBlockBoundaries) {
  struct Case {
    const char* text;
    const char* hex;
  };
  // 7 and 8 bytes put the closing 0xFF at the end of a block and at the start of the next;
  // "19" hashes below 2^60 and is written without a leading zero.
  const std::vector<Case> cases = {{"abc", "ef09e0f4895a251d"},
                                   {"", "30406ea523c53def"},
                                   {"1234567", "b9a4f30e757fe044"},
                                   {"12345678", "40cc4e544a5af2cd"},
                                   {"19", "2cbab0096daf3c5"}};
  for (const auto& c : cases) EXPECT_EQ(text_hash_hex(c.text), c.hex) << c.text;
  EXPECT_EQ(text_hash("abc"), 0xef09e0f4895a251dULL);
}

}  // namespace
}  // namespace parvix::core
