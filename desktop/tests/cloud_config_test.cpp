// The cloud settings file, the application's API addresses, the URL resolvers,
// the shared cloud sync state and the commands that read them.
#include <filesystem>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/core/files.hpp"
#include "parvix/desktop/cloud_commands.hpp"
#include "parvix/desktop/cloud_config.hpp"
#include "parvix/desktop/cloud_sync_state.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::desktop {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::js;

struct CloudConfigTest : ::testing::Test {
  parvix::testing::ScopedHome home;
  parvix::testing::ScopedEnv env;
  CloudConfigTest() {
    for (auto v : {"JORV_PLATFORM_API_URL", "PARVIX_LOCAL_API_BASE_URL", "PARVIX_LOCAL_PLATFORM_URL"}) env.unset(v);
  }
  std::string read(std::string_view name) {
    return core::files::read_file(home.app_data_dir() / std::string(name)).value_or("<missing>");
  }
};

TEST_F(CloudConfigTest, LoadDefaultsAndStrictReading) {
  parvix::testing::LogCapture log;
  auto c = cloud_sync_config::load_cloud_config();
  EXPECT_EQ(c, CloudConfig{});
  EXPECT_TRUE(log.contains(spdlog::level::debug, "Cloud config file not found, using defaults"));
  env.set("JORV_PLATFORM_API_URL", "");
  EXPECT_EQ(cloud_sync_config::load_cloud_config().platform_url, std::optional<std::string>(""));

  // An empty object parses; the variable only fills the default record.
  home.write_app_file("cloud_sync_config.json", "{}");
  EXPECT_EQ(cloud_sync_config::load_cloud_config().platform_url, std::nullopt);

  for (const char* bad : {R"({"auth_provider": "microsoft"})", R"({"enabled": "yes"})", R"({"env_mode": null})",
                          R"({"enabled": true, "enabled": false})", R"({"enabled": true} x)"}) {
    home.write_app_file("cloud_sync_config.json", bad);
    EXPECT_EQ(cloud_sync_config::load_cloud_config(), CloudConfig::defaults()) << bad;
  }
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Failed to parse cloud config, using defaults e="));

  home.write_app_file("cloud_sync_config.json",
                      R"({"cloud_url": "https://x", "enabled": true, "auth_provider": "office365",
                          "client_frontiers": ["a"], "backend_url": "https://b/"})");
  c = cloud_sync_config::load_cloud_config();
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.auth_provider, AuthProvider::Office365);
  ASSERT_TRUE(cloud_sync_config::save_cloud_config(c).has_value());
  EXPECT_EQ(read("cloud_sync_config.json"),
            "{\n  \"backend_url\": \"https://b/\",\n  \"platform_url\": null,\n  \"env_mode\": \"prod\",\n"
            "  \"auth_provider\": \"office365\",\n  \"sync_interval_secs\": 300,\n  \"enabled\": true,\n"
            "  \"client_frontiers\": [\n    \"a\"\n  ]\n}");
}

TEST_F(CloudConfigTest, AppConfigFileIsCreatedAndRepaired) {
  const auto prod = api_config::default_api_base_url();
  const auto dev = api_config::default_dev_api_base_url();
  auto c = api_config::load_app_config();
  EXPECT_EQ(c.api_base_url, prod);
  EXPECT_EQ(read("parvix_config.json"),
            fmt::format("{{\n  \"api_base_url\": \"{}\",\n  \"dev_api_base_url\": \"{}\"\n}}", prod, dev));

  home.write_app_file("parvix_config.json", "{}");
  c = api_config::load_app_config();
  EXPECT_EQ(c.dev_api_base_url, dev);
  EXPECT_EQ(read("parvix_config.json"), "{}");

  struct Case {
    std::string stored;
    std::string expected;
  };
  for (const auto& k : {Case{"   ", prod}, Case{" " + dev + "// ", prod}, Case{prod + "/", prod + "/"},
                        Case{"https://API.DEV.PARVIX.APP", "https://API.DEV.PARVIX.APP"}}) {
    home.write_app_file("parvix_config.json", json::Value{{"api_base_url", k.stored}}.dump());
    EXPECT_EQ(api_config::load_app_config().api_base_url, k.expected) << k.stored;
  }
  home.write_app_file("parvix_config.json", "12");
  EXPECT_EQ(api_config::load_app_config().api_base_url, prod);
  EXPECT_EQ(read("parvix_config.json"), "12");
}

TEST_F(CloudConfigTest, Resolvers) {
  using cloud_sync_config::normalize_api_base_url;
  EXPECT_EQ(normalize_api_base_url(" https://ops.x.io/// "), "https://api.x.io");
  EXPECT_EQ(normalize_api_base_url("https://console.x.io"), "https://api.x.io");
  EXPECT_EQ(normalize_api_base_url("a://ops.b://ops.c"), "a://api.b://ops.c");
  EXPECT_EQ(normalize_api_base_url(" /// "), "");

  home.write_app_file("parvix_config.json", R"({"api_base_url": "https://ops.prod.io/", "dev_api_base_url": "https://d.io"})");
  CloudConfig c;
  for (auto [mode, url] : {std::pair{"prod", "https://api.prod.io"}, {" Dev ", "https://d.io"},
                           {"staging", "https://api.prod.io"}, {"", "https://api.prod.io"},
                           {"local", "http://127.0.0.1:8080"}}) {
    c.env_mode = mode;
    EXPECT_EQ(cloud_sync_config::resolve_backend_api_url(c), url) << mode;
    EXPECT_EQ(cloud_sync_auth::get_platform_api_url(mode), url) << mode;
  }
  env.set("PARVIX_LOCAL_API_BASE_URL", " http://h:1/ ");
  EXPECT_EQ(cloud_sync_auth::get_platform_api_url("local"), " http://h:1/ ");
  c.env_mode = "local";
  EXPECT_EQ(cloud_sync_config::resolve_backend_api_url(c), "http://h:1");
  env.set("PARVIX_LOCAL_PLATFORM_URL", "http://p:2///");
  EXPECT_EQ(cloud_sync_auth::get_platform_api_url("LOCAL"), "http://p:2");
  env.set("JORV_PLATFORM_API_URL", "https://jorv.io/");
  EXPECT_EQ(cloud_sync_auth::get_platform_api_url("prod"), "https://jorv.io");
  c.env_mode = "prod";
  EXPECT_EQ(cloud_sync_config::resolve_backend_api_url(c), "https://api.prod.io");
}

TEST_F(CloudConfigTest, StateAndCommands) {
  home.write_app_file("cloud_sync_config.json", R"({"enabled": true, "env_mode": "dev", "backend_url": "https://b.io///"})");
  home.write_app_file("parvix_config.json", R"({"api_base_url": "https://p.io", "dev_api_base_url": "https://d.io"})");
  auto state = CloudSyncState::create();
  auto stats = state->runtime_stats.get();
  EXPECT_EQ(stats.total_runs, 0u);
  EXPECT_FALSE(stats.last_attempt_at || stats.last_success_at || stats.last_error);
  EXPECT_FALSE(state->local_only_mode.load());
  EXPECT_TRUE(state->config.get().enabled);

  CommandHarness h;
  h.app.states().manage(state);
  EXPECT_EQ(h.call("get_api_base_url").text, js("https://d.io"));
  EXPECT_EQ(h.call("get_cloud_admin_url").text, js("https://b.io"));

  // The state's copy differs from the file: get_api_base_url follows the
  // state, get_cloud_config and the admin address follow the file.
  auto changed = state->config.get();
  changed.env_mode = "prod";
  changed.backend_url = "https://other.io";
  state->config.set(changed);
  EXPECT_EQ(h.call("get_api_base_url").text, js("https://p.io"));
  auto a = h.call("get_cloud_config");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"({"backend_url":"https://b.io///","platform_url":null,"env_mode":"dev","auth_provider":"google",)"
                    R"("sync_interval_secs":300,"enabled":true,"client_frontiers":[]})");

  for (auto [stored, answer] : {std::pair{R"({"backend_url": "///"})", ""}, {R"({})", ""}, {"broken", ""},
                                {R"({"backend_url": "https://x.io/a/"})", "https://x.io/a"}}) {
    home.write_app_file("cloud_sync_config.json", stored);
    EXPECT_EQ(*commands::get_cloud_admin_url(), answer) << stored;
  }

  // Without the managed state the command says so.
  CommandHarness bare;
  EXPECT_FALSE(bare.call("get_api_base_url").ok);
}

}  // namespace
}  // namespace parvix::desktop
