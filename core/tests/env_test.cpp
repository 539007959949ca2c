#include "parvix/core/env.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/scoped_env.hpp"

namespace parvix::core {
namespace {

TEST(EnvFlag, Words) {
  struct Case {
    const char* value;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {" yes ", true}, {"ON", true},   {"1", true},      {"True", true}, {"\u00a0on\u3000", true},
      {"Off", false},  {"0", false},   {"no", false},    {"FALSE", false},
      {"", std::nullopt}, {"2", std::nullopt}, {"enabled", std::nullopt}, {"y", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("PARVIX_TEST_FLAG", c.value);
    EXPECT_EQ(domain::env_flag("PARVIX_TEST_FLAG"), c.expected) << "value '" << c.value << "'";
  }
  testing::ScopedEnv env;
  env.unset("PARVIX_TEST_FLAG");
  EXPECT_EQ(domain::env_flag("PARVIX_TEST_FLAG"), std::nullopt);
}

TEST(EnvInt, RangeAndShape) {
  struct Case {
    const char* value;
    std::optional<int> expected;
  };
  const Case cases[] = {{" 600 ", 600}, {"1", 1}, {"0", std::nullopt}, {"601", std::nullopt},
                        {"-5", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {"12x", std::nullopt}};
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("PARVIX_TEST_INT", c.value);
    EXPECT_EQ(env::read_int<int>("PARVIX_TEST_INT", 1, 600), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace parvix::core
