#include "parvix/daemon/daemon_config.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/scoped_env.hpp"

namespace parvix::daemon {
namespace {

TEST(DaemonConfigFile, MissingFileGivesDefaults) {
  testing::ScopedHome home;
  auto c = DaemonConfig::load();
  EXPECT_EQ(c, DaemonConfig{});
  EXPECT_EQ(c.max_llm_calls_per_deep, 200u);
  EXPECT_EQ(c.context_max_emails, 10u);
  EXPECT_EQ(c.default_model_id, "llama3.2:latest");
}

TEST(DaemonConfigFile, ReadsWholeFileOrNothing) {
  testing::ScopedHome home;
  struct Case {
    const char* text;
    std::uint32_t max_emails_deep;
    std::int32_t lookback;
  };
  const Case cases[] = {
      {R"({"max_emails_deep":50})", 50, 14},
      {R"({"max_emails_deep":50,"poll_interval_secs":"60"})", 100, 14},
      {R"({"max_emails_deep":50,"max_emails_deep":60})", 100, 14},
      {R"({"enabled":true,"days_back":30,"max_emails_deep":7})", 7, 14},
      {R"({"context_lookback_days":-3})", 100, -3},
      {R"({"context_lookback_days":-3,"deep_pass_interval_secs":-3})", 100, 14},
      {R"({"max_emails_deep":4294967296})", 100, 14},
      {R"({"max_emails_deep":60.5})", 100, 14},
      {R"({"max_emails_deep":null})", 100, 14},
      {R"({} x)", 100, 14},
      {"", 100, 14},
      {R"("text")", 100, 14},
      {R"([1,2,3,4,5,"m","u",8,9,10,11,12,13])", 100, 14},
  };
  for (const auto& c : cases) {
    home.write_app_file("daemon_config.json", c.text);
    auto cfg = DaemonConfig::load();
    EXPECT_EQ(cfg.max_emails_deep, c.max_emails_deep) << c.text;
    EXPECT_EQ(cfg.context_lookback_days, c.lookback) << c.text;
  }
}

TEST(DaemonConfigFile, ArrayFormFollowsDeclaredOrder) {
  testing::ScopedHome home;
  home.write_app_file("daemon_config.json", "[30, 600]");
  auto c = DaemonConfig::load();
  EXPECT_EQ(c.poll_interval_secs, 30u);
  EXPECT_EQ(c.deep_pass_interval_secs, 600u);
  EXPECT_EQ(c.max_llm_calls_per_deep, 200u);
}

}  // namespace
}  // namespace parvix::daemon
