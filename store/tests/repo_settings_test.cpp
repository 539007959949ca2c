// The settings row: defaults, round trip, unreadable text kept, the
// one-transaction update and the assignment policy text.
#include <gtest/gtest.h>

#include <thread>

#include "parvix/core/secret_store.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

namespace secrets = core::secrets;

class RepoSettings : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    previous_ = secrets::install_secret_store(std::make_shared<secrets::SecretStore>(backend_, access_));
  }
  void TearDown() override {
    secrets::install_secret_store(previous_);
    StoreFixture::TearDown();
  }
  // Installs a store of the given access over the same item.
  void reinstall(secrets::SecretAccess access) {
    secrets::install_secret_store(std::make_shared<secrets::SecretStore>(backend_, access));
  }
  std::optional<std::string> secret(std::string_view key) { return secrets::get_secret(key).value(); }

  parvix::testing::ScopedHome home_;
  std::shared_ptr<secrets::MemorySecretBackend> backend_ = std::make_shared<secrets::MemorySecretBackend>();
  secrets::SecretAccess access_ = secrets::SecretAccess::ReadWrite;
  std::shared_ptr<secrets::SecretStore> previous_;

  std::optional<std::string> stored() {
    return scalar<std::string>("SELECT value FROM settings WHERE key = 'onboarding_settings'");
  }
  std::int64_t backups() {
    return count("SELECT COUNT(*) FROM settings WHERE key LIKE 'onboarding_settings.unreadable.%'");
  }
};

TEST_F(RepoSettings, EmptyTableGivesDefaults) {
  EXPECT_EQ(must(get_settings(store())), core::OnboardingSettings::defaults());
  EXPECT_FALSE(must(is_onboarded(store())));
  EXPECT_EQ(must(get_assignment_policy_json(store())), "{}");
}

TEST_F(RepoSettings, SaveThenGetRoundTripsAndKeepsOneRow) {
  core::OnboardingSettings first;
  first.business_type = "legal";
  must(save_settings(store(), first));
  core::OnboardingSettings second;
  second.onboarding_complete = true;
  second.api_key = "k-1";
  must(save_settings(store(), second));
  EXPECT_EQ(must(get_settings(store())), second);
  EXPECT_TRUE(must(is_onboarded(store())));
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'onboarding_settings'"), 1);
  auto row = second;
  row.api_key.reset();
  EXPECT_EQ(stored(), core::stored_settings_text(row));
}

TEST_F(RepoSettings, ReadableTextsTakeFieldDefaults) {
  exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', ?)",
       std::string_view(R"({"onboarding_complete":true,"not_a_field":1})"));
  auto s = must(get_settings(store()));
  EXPECT_TRUE(s.onboarding_complete);
  EXPECT_EQ(s.cloud_daily_token_budget, 2'000'000);
  EXPECT_EQ(backups(), 0);
  must(save_settings(store(), s));
  EXPECT_EQ(stored()->find("not_a_field"), std::string::npos);
}

TEST_F(RepoSettings, UnreadableTextGivesDefaultsAndIsKeptBeforeASave) {
  for (std::string_view text : {"null", "[", R"({"onboarding_complete":true}x)", R"({"onboarding_complete":"yes"})"}) {
    SCOPED_TRACE(text);
    exec("DELETE FROM settings");
    exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', ?)", text);
    parvix::testing::LogCapture log;
    EXPECT_EQ(must(get_settings(store())), core::OnboardingSettings::defaults());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Settings:"));
    EXPECT_EQ(backups(), 0) << "reading never writes";
    must(save_settings(store(), core::OnboardingSettings::defaults()));
    EXPECT_EQ(backups(), 1);
    exec("UPDATE settings SET value = ? WHERE key = 'onboarding_settings'", text);
    must(update_settings(store(), [](core::OnboardingSettings&) -> StoreResult<void> { return {}; }));
    EXPECT_EQ(backups(), 1) << "the same text is kept once";
    EXPECT_EQ(scalar<std::string>("SELECT value FROM settings WHERE key LIKE 'onboarding_settings.unreadable.%'"),
              std::string(text));
  }
  // A save that meets an unreadable text it was never shown keeps it first.
  exec("DELETE FROM settings");
  exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', '{broken')");
  must(save_settings(store(), core::OnboardingSettings::defaults()));
  EXPECT_EQ(scalar<std::string>("SELECT value FROM settings WHERE key LIKE 'onboarding_settings.unreadable.%'"),
            std::string("{broken"));
  EXPECT_EQ(stored(), core::stored_settings_text(core::OnboardingSettings::defaults()));
}

// Stored rows in the forms saves have written: null and the one-key object
// form for the mail source, AI preference and cloud provider.
TEST_F(RepoSettings, StoredRowForms) {
  struct Case {
    std::string_view text;
    bool readable;
    core::EmailSource source = core::EmailSource::Office365Graph;
    core::AiPreference preference = core::AiPreference::LocalOnly;
    std::optional<core::CloudProvider> provider{};
  };
  using core::EmailSource, core::AiPreference, core::CloudProvider;
  const Case cases[] = {
      {R"({"email_source":{"Gmail":null},"onboarding_complete":true})", true, EmailSource::Gmail},
      {R"({"email_source":null,"ai_preference":null,"cloud_provider":null,"onboarding_complete":true})", true},
      {R"({"ai_preference":{"cloud":null},"cloud_provider":{"Anthropic":null},"onboarding_complete":true})", true,
       EmailSource::Office365Graph, AiPreference::CloudOnly, CloudProvider::Anthropic},
      {R"([{"gmail":null},"CloudOnly",null,null,2000000,true])", true, EmailSource::Gmail, AiPreference::CloudOnly},
      {R"({"email_source":{"Gmail":1},"onboarding_complete":true})", false},
      {R"({"email_source":{"Gmail":null,"ClassicOutlook":null},"onboarding_complete":true})", false},
      {R"({"email_source":{"Nope":null},"onboarding_complete":true})", false},
      {R"({"email_source":[],"onboarding_complete":true})", false},
      {R"({"gating_mode":{"rules":null},"onboarding_complete":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    exec("DELETE FROM settings");
    exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', ?)", c.text);
    auto s = must(get_settings(store()));
    EXPECT_EQ(must(is_onboarded(store())), c.readable);
    if (!c.readable) {
      EXPECT_EQ(s, core::OnboardingSettings::defaults());
      continue;
    }
    EXPECT_EQ(s.email_source, c.source);
    EXPECT_EQ(s.ai_preference, c.preference);
    EXPECT_EQ(s.cloud_provider, c.provider);
    // The next save keeps what was read, in the written form, and keeps no backup.
    must(save_settings(store(), s));
    EXPECT_EQ(stored(), core::stored_settings_text(s));
    EXPECT_EQ(backups(), 0);
  }
}

TEST_F(RepoSettings, AnUnreadableRowIsReportedOncePerText) {
  exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', '{\"onboarding_complete\":1}')");
  parvix::testing::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(must(is_onboarded(store())));
  EXPECT_EQ(log.count("settings do not read"), 1u);
  exec("UPDATE settings SET value = '{\"onboarding_complete\":2}' WHERE key = 'onboarding_settings'");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(must(is_onboarded(store())));
  EXPECT_EQ(log.count("settings do not read"), 2u);
}

TEST_F(RepoSettings, EmptyNullAndNonTextValuesReadAsDefaults) {
  exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', NULL)");
  EXPECT_EQ(must(get_settings(store())), core::OnboardingSettings::defaults());
  exec("UPDATE settings SET value = '' WHERE key = 'onboarding_settings'");
  EXPECT_EQ(must(get_settings(store())), core::OnboardingSettings::defaults());
  EXPECT_EQ(backups(), 0) << "nothing worth keeping";
  exec("UPDATE settings SET value = 42 WHERE key = 'onboarding_settings'");
  EXPECT_EQ(must(get_settings(store())), core::OnboardingSettings::defaults());
  must(save_settings(store(), core::OnboardingSettings::defaults()));
  EXPECT_EQ(backups(), 1);
}

TEST_F(RepoSettings, UpdateChangesOneFieldAndKeepsTheRest) {
  core::OnboardingSettings s;
  s.api_key = "k-1";
  must(save_settings(store(), s));
  auto written = must(update_settings(store(), [](core::OnboardingSettings& r) -> StoreResult<void> {
    r.onboarding_complete = true;
    return {};
  }));
  EXPECT_TRUE(written.onboarding_complete);
  auto read = must(get_settings(store()));
  EXPECT_EQ(read, written);
  EXPECT_EQ(read.api_key, "k-1");

  auto refused = update_settings(store(), [](core::OnboardingSettings& r) -> StoreResult<void> {
    r.api_key = "lost";
    return store_fail(StoreError::other("no"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "no");
  EXPECT_EQ(must(get_settings(store())).api_key, "k-1");
}

TEST_F(RepoSettings, ConcurrentUpdatesLoseNoChange) {
  // Each thread sets its own field; with a read-change-write in one
  // transaction neither change is lost.
  auto a = std::thread([&] {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(update_settings(store(), [&](core::OnboardingSettings& r) -> StoreResult<void> {
        r.cloud_daily_token_budget += 1;
        return {};
      }));
  });
  auto b = std::thread([&] {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(update_settings(store(), [&](core::OnboardingSettings& r) -> StoreResult<void> {
        r.sent_allowlist_min_emails += 1;
        return {};
      }));
  });
  a.join();
  b.join();
  auto s = must(get_settings(store()));
  EXPECT_EQ(s.cloud_daily_token_budget, 2'000'020);
  EXPECT_EQ(s.sent_allowlist_min_emails, 21u);
}

TEST_F(RepoSettings, AssignmentPolicyIsReturnedUnchanged) {
  exec("INSERT INTO settings (key, value) VALUES ('assignment_policy', 'not json at all')");
  EXPECT_EQ(must(get_assignment_policy_json(store())), "not json at all");
  exec("UPDATE settings SET value = NULL WHERE key = 'assignment_policy'");
  EXPECT_EQ(must(get_assignment_policy_json(store())), "");
}

}  // namespace
}  // namespace parvix::store

namespace parvix::store {
namespace {

TEST_F(RepoSettings, SecretsLiveInTheSecretStoreNeverInTheRow) {
  core::OnboardingSettings s;
  s.api_key = "k";
  s.graph_access_token = "ga";
  s.graph_refresh_token = "gr";
  must(save_settings(store(), s));
  EXPECT_EQ(stored()->find("\"k\""), std::string::npos) << *stored();
  EXPECT_EQ(stored()->find("\"ga\""), std::string::npos);
  EXPECT_EQ(secret("settings_api_key"), "k");
  EXPECT_EQ(secret("settings_graph_access_token"), "ga");
  EXPECT_EQ(secret("settings_graph_refresh_token"), "gr");
  EXPECT_EQ(must(get_settings(store())), s);

  // An unchanged secret is not written again; an absent one deletes its key.
  const int writes = backend_->writes();
  must(update_settings(store(), [](core::OnboardingSettings& r) -> StoreResult<void> {
    EXPECT_EQ(r.api_key, "k") << "the change sees the secrets";
    r.onboarding_complete = true;
    return {};
  }));
  EXPECT_EQ(backend_->writes(), writes);
  s.graph_refresh_token.reset();
  must(save_settings(store(), s));
  EXPECT_FALSE(secret("settings_graph_refresh_token"));
  EXPECT_FALSE(must(get_settings(store())).graph_refresh_token);
}

TEST_F(RepoSettings, ASaveWhoseSecretIsRefusedLeavesTheRowUnchanged) {
  core::OnboardingSettings s;
  s.business_type = "legal";
  must(save_settings(store(), s));
  const auto before = stored();
  backend_->refuse_writes("locked");
  s.business_type = "sales";
  s.api_key = "k";
  auto r = save_settings(store(), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to save secret to OS keychain: Keychain write error: locked");
  EXPECT_EQ(stored(), before);
  auto u = update_settings(store(), [](core::OnboardingSettings& x) -> StoreResult<void> {
    x.api_key = "k2";
    x.business_type = "sales";
    return {};
  });
  ASSERT_FALSE(u);
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(must(get_settings(store())).api_key);
}

TEST_F(RepoSettings, ClearValuesLeftInTheRowAreMovedOut) {
  exec("INSERT INTO settings (key, value) VALUES ('onboarding_settings', ?)",
       std::string_view(R"({"onboarding_complete":true,"api_key":"old-k","graph_access_token":"old-ga"})"));
  EXPECT_EQ(must(get_settings(store())).api_key, "old-k") << "readable before the move";
  must(move_settings_secrets_out_of_row(store()));
  EXPECT_EQ(stored()->find("old-"), std::string::npos) << *stored();
  EXPECT_EQ(secret("settings_api_key"), "old-k");
  EXPECT_EQ(secret("settings_graph_access_token"), "old-ga");
  auto s = must(get_settings(store()));
  EXPECT_EQ(s.api_key, "old-k");
  EXPECT_TRUE(s.onboarding_complete);
  const int writes = backend_->writes();
  must(move_settings_secrets_out_of_row(store()));
  EXPECT_EQ(backend_->writes(), writes) << "nothing left to move";
}

TEST_F(RepoSettings, AProgramThatOnlyReadsSecretsLeavesThemAlone) {
  core::OnboardingSettings s;
  s.api_key = "k";
  must(save_settings(store(), s));
  exec("UPDATE settings SET value = ? WHERE key = 'onboarding_settings'",
       std::string_view(R"({"graph_access_token":"legacy"})"));
  reinstall(secrets::SecretAccess::ReadOnly);
  auto read = must(get_settings(store()));
  EXPECT_EQ(read.api_key, "k");
  EXPECT_EQ(read.graph_access_token, "legacy");
  read.api_key = "changed";
  read.onboarding_complete = true;
  must(save_settings(store(), read));
  EXPECT_EQ(secret("settings_api_key"), "k") << "the store is not written";
  EXPECT_NE(stored()->find("legacy"), std::string::npos) << "the row keeps what it had";
  EXPECT_EQ(stored()->find("changed"), std::string::npos);
}

TEST_F(RepoSettings, WithoutASecretStoreASecretCannotBeSaved) {
  secrets::install_secret_store(nullptr);
  must(save_settings(store(), core::OnboardingSettings::defaults()));
  core::OnboardingSettings s;
  s.api_key = "k";
  auto r = save_settings(store(), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to save secret to OS keychain: No secret store is available");
  EXPECT_EQ(stored()->find("\"k\""), std::string::npos);
}

}  // namespace
}  // namespace parvix::store
