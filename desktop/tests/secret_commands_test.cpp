// The secret store's window commands and the mail OAuth client configuration
// with its migration of blank and retired values, through the dispatcher.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/secret_store.hpp"
#include "parvix/desktop/email_oauth_config.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::desktop {
namespace {

namespace fs = std::filesystem;
namespace secrets = core::secrets;
using parvix::testing::LogCapture;
using testing::CommandHarness;

struct SecretCommands : ::testing::Test {
  parvix::testing::ScopedHome home;
  std::shared_ptr<secrets::MemorySecretBackend> backend = std::make_shared<secrets::MemorySecretBackend>();
  std::shared_ptr<secrets::SecretStore> previous =
      secrets::install_secret_store(std::make_shared<secrets::SecretStore>(backend, secrets::SecretAccess::ReadWrite));
  CommandHarness h;
  ~SecretCommands() override { secrets::install_secret_store(previous); }

  testing::Answer call(std::string name, std::string args_json = "{}") {
    return h.call(std::move(name), json::Value::parse(args_json));
  }
};

TEST_F(SecretCommands, DraftsReachOnlyTheirOwnKeys) {
  const std::string refusal = R"("Draft key must start with 'connector_draft.'")";
  for (const char* key : {"Connector_draft.x", "connector_draft", "oauth_tokens", ""}) {
    SCOPED_TRACE(key);
    json::Value args = {{"key", key}, {"value", "v"}};
    for (const char* cmd : {"connector_draft_get", "connector_draft_set", "connector_draft_delete"}) {
      auto a = h.call(cmd, args);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, refusal);
    }
  }
  EXPECT_FALSE(backend->text()) << "a refused key touches nothing";

  auto absent = call("connector_draft_get", R"({"key":"connector_draft.hubspot"})");
  ASSERT_TRUE(absent.ok);
  EXPECT_EQ(absent.text, "null");
  ASSERT_TRUE(call("connector_draft_set", R"({"key":"connector_draft.","value":"{\"step\":2}"})").ok)
      << "the bare prefix is a draft key";
  EXPECT_EQ(call("connector_draft_get", R"({"key":"connector_draft."})").text, R"("{\"step\":2}")");
  ASSERT_TRUE(call("connector_draft_delete", R"({"key":"connector_draft."})").ok);
  EXPECT_EQ(backend->text(), "{}");

  // Drafts are never staged: a refused write is an error and leaves nothing behind.
  backend->refuse_writes("locked");
  auto refused = call("connector_draft_set", R"({"key":"connector_draft.x","value":"v"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, R"("Failed to save secret to OS keychain: Keychain write error: locked")");
  EXPECT_EQ(call("connector_draft_get", R"({"key":"connector_draft.x"})").text, "null");
}

TEST_F(SecretCommands, RetryKeychainLoadAnswersUntilTheItemReads) {
  backend->set_text(R"({"a":1})");
  auto a = call("retry_keychain_load");
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.text.starts_with(R"("Failed to parse keychain data:)")) << a.text;
  backend->set_text(R"({"a":"1"})");
  auto b = call("retry_keychain_load");
  ASSERT_TRUE(b.ok) << b.text;
  EXPECT_EQ(b.text, "null");
  EXPECT_EQ(secrets::get_secret("a").value(), "1");
}

// Recognisable built-in values for the configuration tests.
EmailOAuthBuiltins test_builtins() {
  EmailOAuthBuiltins b;
  b.google_client_id = "g-mail-id";
  b.google_client_secret = "GOCSPX-mail-LEGACYMARK-secret";
  b.google_connect_client_id = "g-connect-id";
  b.google_connect_client_secret = "GOCSPX-connect-secret";
  b.google_retired_client_id_1 = "g-retired-1";
  b.google_retired_client_id_2 = "g-retired-2";
  b.office365_client_id = "o-mail-id";
  b.office365_connect_client_id = "o-connect-id";
  b.google_legacy_secret_marker = "LEGACYMARK";
  return b;
}

struct OAuthConfig : ::testing::Test {
  parvix::testing::ScopedHome home;
  OAuthConfig() { override_email_oauth_builtins(test_builtins()); }
  ~OAuthConfig() override { override_email_oauth_builtins(std::nullopt); }
  fs::path file() const { return home.app_data_dir() / "email_oauth_config.json"; }
  void write(std::string_view text) { home.write_app_file("email_oauth_config.json", text); }
  EmailOAuthConfig stored() { return json::from_text<EmailOAuthConfig>(core::files::read_file(file()).value()).value(); }
};

TEST_F(OAuthConfig, AMissingOrUnreadableFileBecomesTheDefaults) {
  EXPECT_EQ(get_google_client_id(), "g-connect-id");
  const std::string expected = R"({
  "google_client_id": "g-mail-id",
  "google_client_secret": "GOCSPX-mail-LEGACYMARK-secret",
  "office365_client_id": "o-mail-id",
  "office365_client_secret": null,
  "google_connect_client_id": "g-connect-id",
  "google_connect_client_secret": "GOCSPX-connect-secret",
  "office365_connect_client_id": "o-connect-id",
  "office365_connect_client_secret": null
})";
  EXPECT_EQ(core::files::read_file(file()), expected);
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  for (std::string_view text : {R"({"google_client_id":"mine","google_client_id":"mine"})",
                                R"({"google_client_id":5})", "{", "[]"}) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_EQ(load_email_oauth_config().google_client_id, "g-mail-id");
    EXPECT_EQ(core::files::read_file(file()), expected);
  }
}

TEST_F(OAuthConfig, BlankAndRetiredValuesMoveToTheBuiltIns) {
  struct Case {
    std::string_view file;
    std::vector<std::string_view> logs;
    EmailOAuthConfig after;
  };
  auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  auto cfg = [&](const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                 const char* g, const char* h) {
    return EmailOAuthConfig{opt(a), opt(b), opt(c), opt(d), opt(e), opt(f), opt(g), opt(h)};
  };
  const Case cases[] = {
      // A user's own mail id stays; the rest is filled in.
      {R"({"google_client_id":"mine"})",
       {"Migrating Office 365 client ID from legacy to new",
        "Migrating Google connect client ID + secret to verified-project defaults"},
       cfg("mine", nullptr, "o-mail-id", nullptr, "g-connect-id", "GOCSPX-connect-secret", "o-mail-id", nullptr)},
      // Retired and misplaced ids, and a blank secret of a user's connect id.
      {R"({"google_client_id":"g-retired-1","google_client_secret":"old","office365_client_id":"o-connect-id",
           "office365_client_secret":"o-sec","google_connect_client_id":"g-mail-id",
           "office365_connect_client_id":"custom","office365_connect_client_secret":"  "})",
       {"Migrating Google client ID and secret to current defaults", "Migrating Office 365 client ID from legacy to new",
        "Migrating Google connect client ID + secret to verified-project defaults"},
       cfg("g-mail-id", "GOCSPX-mail-LEGACYMARK-secret", "o-mail-id", "o-sec", "g-connect-id",
           "GOCSPX-connect-secret", "custom", "o-sec")},
      // The built-in connect id with another secret gets its own, silently.
      {R"({"google_client_id":"mine","office365_client_id":"o","google_connect_client_id":"g-connect-id",
           "google_connect_client_secret":"stale","office365_connect_client_id":"oc",
           "office365_connect_client_secret":"s"})",
       {},
       cfg("mine", nullptr, "o", nullptr, "g-connect-id", "GOCSPX-connect-secret", "oc", "s")},
      // Exact comparison: a leading space is not a retired id.
      {R"({"google_client_id":" g-retired-2","office365_client_id":"o","google_connect_client_id":"c",
           "office365_connect_client_id":"oc","office365_connect_client_secret":"s"})",
       {},
       cfg(" g-retired-2", nullptr, "o", nullptr, "c", nullptr, "oc", "s")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    LogCapture log;
    EXPECT_EQ(load_email_oauth_config(), c.after);
    EXPECT_EQ(stored(), c.after) << "written back";
    std::size_t migrations = log.count("Migrating ");
    EXPECT_EQ(migrations, c.logs.size());
    for (auto line : c.logs) EXPECT_TRUE(log.contains(spdlog::level::info, line)) << line;
  }
}

TEST_F(OAuthConfig, GettersPreferTheirRegistration) {
  write(R"({"google_client_id":"mine","google_client_secret":"GOCSPX-mail-LEGACYMARK-secret",
            "office365_client_id":" o-own","google_connect_client_id":"c-own","google_connect_client_secret":" ",
            "office365_connect_client_id":"oc-own","office365_connect_client_secret":"s"})");
  EXPECT_EQ(get_google_client_id(), "c-own");
  EXPECT_FALSE(get_google_client_secret()) << "a secret with the legacy marker counts as unset";
  EXPECT_EQ(get_google_device_client_id(), "mine");
  EXPECT_EQ(get_google_device_client_secret(), "GOCSPX-mail-LEGACYMARK-secret");
  EXPECT_EQ(get_office365_client_id(), "oc-own");
  EXPECT_EQ(get_office365_device_client_id(), " o-own") << "values are returned untrimmed";
}

TEST_F(OAuthConfig, TheSettingsScreenSavesAsIsAndTheNextLoadMigrates) {
  CommandHarness h;
  json::Value all_null = json::Value::object();
  for (const char* k : {"google_client_id", "google_client_secret", "office365_client_id", "office365_client_secret",
                        "google_connect_client_id", "google_connect_client_secret", "office365_connect_client_id",
                        "office365_connect_client_secret"})
    all_null[k] = nullptr;
  auto saved = h.call("save_email_oauth_config_cmd", json::Value{{"config", all_null}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  EXPECT_EQ(stored(), EmailOAuthConfig{});

  LogCapture log;
  auto got = h.call("get_email_oauth_config");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.text,
            R"({"google_client_id":"g-mail-id","google_client_secret":"GOCSPX-mail-LEGACYMARK-secret",)"
            R"("office365_client_id":"o-mail-id","office365_client_secret":null,"google_connect_client_id":"g-connect-id",)"
            R"("google_connect_client_secret":"GOCSPX-connect-secret","office365_connect_client_id":"o-mail-id",)"
            R"("office365_connect_client_secret":null})");
  EXPECT_EQ(log.count("Migrating "), 3u);
  EXPECT_FALSE(log.contains("GOCSPX")) << "no secret reaches a log line";

  auto bad = h.call("save_email_oauth_config_cmd", json::Value{{"config", "text"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.text.starts_with(R"("invalid args `config` for command `save_email_oauth_config_cmd`)")) << bad.text;

  // A folder that cannot be written answers with the system's text.
  fs::remove_all(home.app_data_dir());
  core::files::write_file_atomic(home.app_data_dir(), "not a folder").value();
  auto failed = h.call("save_email_oauth_config_cmd", json::Value{{"config", all_null}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, R"("Not a directory")");
}

}  // namespace
}  // namespace parvix::desktop
