#include "parvix/core/app_data.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::config {
namespace {

TEST(AppData, FolderFollowsHome) {
  testing::ScopedEnv env;
  env.set("HOME", "/Users/me");
  EXPECT_EQ(get_app_data_dir(), "/Users/me/Library/Application Support/parvix");
  env.set("HOME", "");
  EXPECT_EQ(get_app_data_dir(), "Library/Application Support/parvix");
  env.unset("HOME");
  EXPECT_EQ(get_app_data_dir(), "./Library/Application Support/parvix");
  env.set("HOME", "/tmp/\xff");
  EXPECT_EQ(get_app_data_dir(), "./Library/Application Support/parvix");
}

TEST(AppData, StoredTokensFile) {
  testing::ScopedHome home;
  EXPECT_FALSE(load_json_config<StoredTokens>("oauth_tokens.json"));

  home.write_app_file("oauth_tokens.json", R"({"access_token":"a","other":1})");
  auto t = load_json_config<StoredTokens>("oauth_tokens.json");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->access_token, "a");
  EXPECT_FALSE(t->refresh_token);
  EXPECT_FALSE(t->expires_at);
  EXPECT_FALSE(t->email);

  for (const char* bad : {R"({"refresh_token":"r"})", R"({"access_token":"a","access_token":"b"})",
                          R"({"access_token":"a"} trailing)", R"({"access_token":"a"}{})",
                          R"({"access_token":"a","expires_at":1.5})", "{\"access_token\":\"\xff\"}"}) {
    home.write_app_file("oauth_tokens.json", bad);
    EXPECT_FALSE(load_json_config<StoredTokens>("oauth_tokens.json")) << bad;
  }
}

TEST(AppData, RefusesNamesOutsideTheFolder) {
  testing::ScopedHome home;
  home.write_app_file("ok.json", "{}");
  EXPECT_TRUE(load_json_config<json::Value>("ok.json"));
  for (const char* bad : {"../ok.json", "sub/ok.json", "..", "", "a\\b.json"})
    EXPECT_FALSE(load_json_config<json::Value>(bad)) << bad;
}

TEST(AppData, CloudBaseUrl) {
  testing::ScopedHome home;
  EXPECT_EQ(load_cloud_base_url(), kDefaultCloudBaseUrl);
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"cloud_url":""})", ""},
      {R"({"cloud_url":"  https://x.test/ "})", "  https://x.test/ "},
      {R"({"cloud_url":5})", std::string(kDefaultCloudBaseUrl)},
      {R"(["https://x.test"])", std::string(kDefaultCloudBaseUrl)},
      {R"({"enabled":true})", std::string(kDefaultCloudBaseUrl)},
      {R"({"cloud_url":"https://x.test"} x)", std::string(kDefaultCloudBaseUrl)},
  };
  for (const auto& c : cases) {
    home.write_app_file("cloud_sync_config.json", c.file);
    EXPECT_EQ(load_cloud_base_url(), c.expected) << c.file;
  }
}

}  // namespace
}  // namespace parvix::core::config
