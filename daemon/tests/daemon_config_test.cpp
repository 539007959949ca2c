#include "parvix/daemon/daemon_config.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parvix/testing/fake_clock.hpp"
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

namespace parvix::daemon {
namespace {

TEST(CloudAuthSource, DescribesTheCredentialInUse) {
  testing::ScopedHome home;
  testing::ScopedEnv env;
  env.unset("PARVIX_DAEMON_PLATFORM_AUTH");
  parvix::testing::FakeClock clock(1'800'000'000);
  EXPECT_EQ(describe_cloud_auth_source(clock), "legacy (no projected platform token; app has not written one yet)");

  auto write = [&](std::int64_t expires_at, const char* token) {
    home.write_app_file("platform_token.json",
                        fmt::format(R"({{"access_token":"{}","expires_at":{},"projected_at":1,"source":"refresh"}})",
                                    token, expires_at));
  };
  write(1'800'000'060, "tok");
  EXPECT_EQ(describe_cloud_auth_source(clock), "legacy (projected platform token is stale — launch the app to refresh)");
  write(1'800'000'061, "tok");
  EXPECT_EQ(describe_cloud_auth_source(clock), "platform (projected by app)");
  write(1'800'000'061, "  ");
  EXPECT_EQ(describe_cloud_auth_source(clock), "legacy (projected platform token is stale — launch the app to refresh)");

  env.set("PARVIX_DAEMON_PLATFORM_AUTH", " OFF ");
  EXPECT_EQ(describe_cloud_auth_source(clock), "legacy (platform hand-off disabled by PARVIX_DAEMON_PLATFORM_AUTH)");
  env.set("PARVIX_DAEMON_PLATFORM_AUTH", "no");
  write(1'800'000'061, "tok");
  EXPECT_EQ(describe_cloud_auth_source(clock), "platform (projected by app)");
}

}  // namespace
}  // namespace parvix::daemon
