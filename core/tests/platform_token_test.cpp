#include "parvix/core/platform_token.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "parvix/core/files.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::platform_token {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'767'225'600;
constexpr std::string_view kSecret = "tok-SECRET-123";

ProjectedPlatformToken token(std::int64_t expires_at, std::optional<std::string> base = std::nullopt) {
  return {std::string(kSecret), expires_at, kNow - 5, "refresh", std::move(base)};
}

// Clears every switch these functions read, for the scope.
struct CleanEnv {
  testing::ScopedEnv env;
  CleanEnv() {
    env.unset("PARVIX_DAEMON_PLATFORM_AUTH").unset("JORV_PLATFORM_URL").unset("PARVIX_LOCAL_API_BASE_URL");
  }
};

TEST(PlatformToken, SaveWritesPrettyOwnerOnlyFileEvenOverAWiderOne) {
  testing::ScopedHome home;
  const fs::path file = home.app_data_dir() / "platform_token.json";
  home.write_app_file("platform_token.json", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

  ASSERT_TRUE(save_projected_platform_token(token(kNow + 3600)));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files::read_file(file), fmt::format("{{\n  \"access_token\": \"{}\",\n  \"expires_at\": {},\n"
                                                "  \"projected_at\": {},\n  \"source\": \"refresh\",\n"
                                                "  \"api_base_url\": null\n}}",
                                                kSecret, kNow + 3600, kNow - 5));
  EXPECT_EQ(load_projected_platform_token(), token(kNow + 3600));

  // Only the file itself is left behind (no temp files).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.app_data_dir())) ++entries;
  EXPECT_EQ(entries, 1u);

  delete_projected_platform_token();
  EXPECT_FALSE(fs::exists(file));
  delete_projected_platform_token();  // a missing file is fine
}

TEST(PlatformToken, SaveIntoAFreshHomeCreatesAPrivateFolder) {
  testing::ScopedHome home;
  ASSERT_TRUE(save_projected_platform_token(token(kNow)));
  EXPECT_EQ(fs::status(home.app_data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(PlatformToken, SaveFailureAnswersAnErrorText) {
  testing::TempDir dir;
  auto blocker = dir.write("not-a-folder", "x");
  auto r = save_projected_platform_token_to(blocker, token(kNow));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_EQ(r.error().message.find(kSecret), std::string::npos);
}

TEST(PlatformToken, Reading) {
  testing::TempDir dir;
  auto load = [&](std::string_view text) {
    dir.write("platform_token.json", text);
    return load_projected_platform_token_from(dir.path());
  };
  EXPECT_FALSE(load_projected_platform_token_from(dir.path() / "missing"));

  auto minimal = load(R"({"expires_at":5,"x":[1],"access_token":"a"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (ProjectedPlatformToken{"a", 5, 0, "", std::nullopt}));
  auto with_url = load(R"({"access_token":"a","expires_at":5,"api_base_url":"https://x.test"} )"
                       "\n");
  ASSERT_TRUE(with_url);
  EXPECT_EQ(with_url->api_base_url, "https://x.test");

  for (const char* bad : {R"({"access_token":"a"})", R"({"expires_at":5})", R"({"access_token":"a","expires_at":"5"})",
                          R"({"access_token":"a","expires_at":5,"access_token":"b"})",
                          R"({"access_token":"a","expires_at":5} {})", R"({"access_token":"a","expires_at":5,)",
                          R"({"access_token":"a","expires_at":5,"projected_at":null})", "", "{\"access_token\":\"\xff\",\"expires_at\":5}"})
    EXPECT_FALSE(load(bad)) << bad;
}

TEST(PlatformToken, HandOverSwitchWords) {
  struct Case {
    std::optional<const char*> value;
    bool disabled;
  };
  const Case cases[] = {{std::nullopt, false}, {" OFF\t", true}, {"0", true},   {"False", true},
                        {"no", false},         {"", false},       {"1", false}, {"\xff", false}};
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    if (c.value)
      env.set("PARVIX_DAEMON_PLATFORM_AUTH", *c.value);
    else
      env.unset("PARVIX_DAEMON_PLATFORM_AUTH");
    EXPECT_EQ(platform_auth_disabled_by_env(), c.disabled) << c.value.value_or("(unset)");
  }
}

TEST(PlatformToken, BearerDecision) {
  EXPECT_EQ(resolve_cloud_bearer_with(token(kNow + 61), "fb", false, kNow), kSecret);
  EXPECT_EQ(resolve_cloud_bearer_with(token(kNow + 60), "fb", false, kNow), "fb");
  EXPECT_EQ(resolve_cloud_bearer_with(token(kNow + 61), "fb", true, kNow), "fb");
  EXPECT_EQ(resolve_cloud_bearer_with(std::nullopt, "fb", false, kNow), "fb");
  auto blank = token(kNow + 3600);
  blank.access_token = " \t\u3000";
  EXPECT_EQ(resolve_cloud_bearer_with(blank, "fb", false, kNow), "fb");
  // Stored exactly as written, surrounding blanks included.
  auto padded = token(kNow + 3600);
  padded.access_token = " t ";
  EXPECT_EQ(resolve_cloud_bearer_with(padded, "fb", false, kNow), " t ");
  // Extreme stored expiries neither overflow nor count as valid.
  EXPECT_EQ(resolve_cloud_bearer_with(token(std::numeric_limits<std::int64_t>::min()), "fb", false,
                                      std::numeric_limits<std::int64_t>::min()),
            "fb");
  EXPECT_EQ(resolve_cloud_bearer_with(token(std::numeric_limits<std::int64_t>::max()), "fb", false, 0), kSecret);
}

TEST(PlatformToken, BearerFromTheFile) {
  CleanEnv clean;
  testing::ScopedHome home;
  testing::FakeClock clock(kNow);
  EXPECT_EQ(resolve_cloud_bearer("fb", clock), "fb");
  ASSERT_TRUE(save_projected_platform_token(token(kNow + 61)));
  EXPECT_EQ(resolve_cloud_bearer("fb", clock), kSecret);
  clock.set_unix_seconds(kNow + 1);
  EXPECT_EQ(resolve_cloud_bearer("fb", clock), "fb");
  // A clock before 1970 counts as 0.
  clock.set_unix_seconds(-100);
  EXPECT_EQ(resolve_cloud_bearer("fb", clock), kSecret);
  clean.env.set("PARVIX_DAEMON_PLATFORM_AUTH", "off");
  EXPECT_EQ(resolve_cloud_bearer("fb", clock), "fb");
}

TEST(PlatformToken, CloudApiBaseUrl) {
  CleanEnv clean;
  testing::ScopedHome home;
  EXPECT_EQ(platform_api_base_url(), kProductionApiBaseUrl);

  struct Case {
    const char* file;
    std::string want;
  };
  const Case cases[] = {
      {R"({"env_mode":" LOCAL "})", "http://127.0.0.1:8080"},
      {R"({"env_mode":"Dev"})", std::string(kDevelopmentApiBaseUrl)},
      {R"({"env_mode":"staging"})", std::string(kProductionApiBaseUrl)},
      {R"({"env_mode":5})", std::string(kProductionApiBaseUrl)},
      {R"(["dev"])", std::string(kProductionApiBaseUrl)},
      {R"({"env_mode":"dev"} trailing)", std::string(kProductionApiBaseUrl)},
  };
  for (const auto& c : cases) {
    home.write_app_file("cloud_sync_config.json", c.file);
    EXPECT_EQ(platform_api_base_url(), c.want) << c.file;
  }

  // Every origin is configurable.
  PlatformApiOrigins origins{"https://prod.example.test", "https://dev.example.test", "http://127.0.0.1:9"};
  home.write_app_file("cloud_sync_config.json", R"({"env_mode":"dev"})");
  EXPECT_EQ(platform_api_base_url(origins), "https://dev.example.test");
  home.write_app_file("cloud_sync_config.json", R"({"env_mode":"local"})");
  EXPECT_EQ(platform_api_base_url(origins), "http://127.0.0.1:9");
  clean.env.set("PARVIX_LOCAL_API_BASE_URL", "   ");
  EXPECT_EQ(platform_api_base_url(origins), "http://127.0.0.1:9");
  clean.env.set("PARVIX_LOCAL_API_BASE_URL", " http://127.0.0.1:7000/ ");
  EXPECT_EQ(platform_api_base_url(origins), " http://127.0.0.1:7000/ ");
  home.write_app_file("cloud_sync_config.json", "{}");
  EXPECT_EQ(platform_api_base_url(origins), "https://prod.example.test");

  // The environment override wins over everything, trimmed and without its
  // trailing slashes.
  clean.env.set("JORV_PLATFORM_URL", "  https://override.test/// \n");
  EXPECT_EQ(platform_api_base_url(origins), "https://override.test");
  clean.env.set("JORV_PLATFORM_URL", " \t ");
  EXPECT_EQ(platform_api_base_url(origins), "https://prod.example.test");
}

TEST(PlatformToken, OriginsThatMayReceiveABearer) {
  const char* allowed[] = {
      "https://api.parvix.app", "HTTPS://Api.Test:8443/v1", "http://127.0.0.1:8080", "http://127.9.8.7/x",
      "http://localhost:3000",  "http://LOCALHOST",         "http://[::1]:8080/",    "http://[::ffff:127.0.0.1]",
  };
  const char* refused[] = {
      "http://api.parvix.app",        "http://10.0.0.1:8080",      "http://127.0.0.1.evil.test", "http://localhost.evil.test",
      "http://127.0.0.1@evil.test",   "https://user:pw@host.test", "http://evil.test#@127.0.0.1", "ftp://127.0.0.1",
      "127.0.0.1:8080",               "https://",                  "http://[::2]",              "http://127.0.0.1:80x",
      "http://0x7f000001",            "http://127.1",              "",                          "http://%31%32%37.0.0.1",
  };
  for (const char* u : allowed) EXPECT_TRUE(origin_accepts_bearer(u)) << u;
  for (const char* u : refused) EXPECT_FALSE(origin_accepts_bearer(u)) << u;
}

TEST(PlatformToken, ProxyCredentials) {
  CleanEnv clean;
  testing::ScopedHome home;
  testing::FakeClock clock(kNow);
  testing::LogCapture log;
  PlatformApiOrigins origins{"https://prod.example.test/", "https://dev.example.test", "http://127.0.0.1:9"};

  EXPECT_FALSE(jorv_proxy_credentials(origins, clock));

  // The legacy mail token, without expiry check, goes to the cloud API origin.
  home.write_app_file("oauth_tokens.json", R"({"access_token":"LEGACY-tok-9","expires_at":1})");
  auto legacy = jorv_proxy_credentials(origins, clock);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->base_url, "https://prod.example.test");
  EXPECT_EQ(legacy->bearer_token, "LEGACY-tok-9");

  // A usable platform token wins, with its own base URL.
  ASSERT_TRUE(save_projected_platform_token(token(kNow + 3600, "https://tenant.example.test//")));
  auto platform = jorv_proxy_credentials(origins, clock);
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->base_url, "https://tenant.example.test");
  EXPECT_EQ(platform->bearer_token, kSecret);

  ASSERT_TRUE(save_projected_platform_token(token(kNow + 3600, "  ")));
  EXPECT_EQ(jorv_proxy_credentials(origins, clock)->base_url, "https://prod.example.test");
  ASSERT_TRUE(save_projected_platform_token(token(kNow + 3600, "http://127.0.0.1:5555/")));
  EXPECT_EQ(jorv_proxy_credentials(origins, clock)->base_url, "http://127.0.0.1:5555");

  // Switched off, or near expiry: back to the legacy token.
  clean.env.set("PARVIX_DAEMON_PLATFORM_AUTH", "FALSE");
  EXPECT_EQ(jorv_proxy_credentials(origins, clock)->bearer_token, "LEGACY-tok-9");
  clean.env.unset("PARVIX_DAEMON_PLATFORM_AUTH");
  clock.set_unix_seconds(kNow + 3540);
  EXPECT_EQ(jorv_proxy_credentials(origins, clock)->bearer_token, "LEGACY-tok-9");
  clock.set_unix_seconds(kNow);
  home.write_app_file("oauth_tokens.json", R"({"access_token":" "})");
  clean.env.set("PARVIX_DAEMON_PLATFORM_AUTH", "0");
  EXPECT_FALSE(jorv_proxy_credentials(origins, clock));
  clean.env.unset("PARVIX_DAEMON_PLATFORM_AUTH");

  // A bearer never goes to a plain-http origin that is not loopback.
  EXPECT_FALSE(log.contains(spdlog::level::warn, "refusing"));
  ASSERT_TRUE(save_projected_platform_token(token(kNow + 3600, "http://tenant.example.test")));
  EXPECT_FALSE(jorv_proxy_credentials(origins, clock));
  EXPECT_TRUE(log.contains(spdlog::level::warn, "JorvProxyCredentials: refusing"));

  home.write_app_file("oauth_tokens.json", R"({"access_token":"LEGACY-tok-9"})");
  delete_projected_platform_token();
  clean.env.set("JORV_PLATFORM_URL", "http://plain.example.test/");
  EXPECT_FALSE(jorv_proxy_credentials(origins, clock));

  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("LEGACY-tok-9"), std::string::npos) << line.text;
  }
}

TEST(PlatformToken, AuthErrorTexts) {
  EXPECT_EQ(auth_error::keychain("locked").message, "Keychain error: locked");
  EXPECT_EQ(auth_error::token_not_found().message, "Token not found");
  EXPECT_EQ(auth_error::token_expired().message, "Token expired");
  EXPECT_EQ(auth_error::refresh_failed("HTTP 400").message, "Refresh failed: HTTP 400");
  auto bad = json::from_text<ProjectedPlatformToken>("{}");
  ASSERT_FALSE(bad);
  auto e = auth_error::serialization(bad.error());
  EXPECT_EQ(e.kind, AuthErrorKind::Serialization);
  EXPECT_EQ(e.message, "Serialization error: missing field `access_token`");
}

}  // namespace
}  // namespace parvix::core::platform_token
