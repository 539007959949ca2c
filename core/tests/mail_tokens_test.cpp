// The mail token sets: their stored texts and reading rules, through the
// installed secret store.
#include "parvix/core/mail_tokens.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "parvix/core/secret_store.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::mail_tokens {
namespace {

namespace fs = std::filesystem;

struct Installed {
  parvix::testing::ScopedHome home;
  std::shared_ptr<secrets::MemorySecretBackend> backend = std::make_shared<secrets::MemorySecretBackend>();
  std::shared_ptr<secrets::SecretStore> previous;
  Installed() {
    previous = secrets::install_secret_store(
        std::make_shared<secrets::SecretStore>(backend, secrets::SecretAccess::ReadWrite));
  }
  ~Installed() { secrets::install_secret_store(previous); }
  void put(std::string_view key, std::string_view text) { ASSERT_TRUE(secrets::store_secret(key, text)); }
};

TEST(MailTokens, MicrosoftSetsReadLooselyAndSaveEveryKey) {
  Installed s;
  EXPECT_FALSE(load_tokens()) << "no stored set";
  s.put("oauth_tokens", R"({"access_token":"a"})");
  auto t = load_tokens();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->access_token, "a");
  EXPECT_FALSE(t->refresh_token || t->expires_at || t->email);
  ASSERT_TRUE(save_tokens(*t));
  EXPECT_EQ(secrets::get_secret("oauth_tokens").value(),
            R"({"access_token":"a","refresh_token":null,"expires_at":null,"email":null})");

  const std::pair<std::string_view, bool> texts[] = {
      {R"( {"access_token":"a","refresh_token":"r","expires_at":5,"email":"e@x.com","scope":"x"} )", true},
      {R"({"access_token":"a","refresh_token":null,"expires_at":null})", true},
      {R"({"access_token":"a"} trailing)", false},
      {R"({"access_token":"a","access_token":"b"})", false},
      {R"({"access_token":"a","expires_at":"5"})", false},
      {R"({"access_token":"a","expires_at":5.5})", false},
      {R"({"refresh_token":"r"})", false},
  };
  for (auto [text, loads] : texts) {
    SCOPED_TRACE(text);
    s.put("oauth_tokens", text);
    EXPECT_EQ(load_tokens().has_value(), loads);
  }
}

TEST(MailTokens, GmailSetsNeedTheirRefreshTokenAndExpiry) {
  Installed s;
  const std::pair<std::string_view, bool> texts[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":5})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"email":null,"extra":[1]})", true},
      {R"({"access_token":"a","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":null})", false},
      {R"({"access_token":"a","refresh_token":null,"expires_at":5})", false},
  };
  for (auto [text, loads] : texts) {
    SCOPED_TRACE(text);
    s.put("gmail_tokens", text);
    EXPECT_EQ(load_gmail_tokens().has_value(), loads);
  }
  GmailStoredTokens g{"a", "r", 1700000000, "me@example.com"};
  ASSERT_TRUE(save_gmail_tokens(g));
  EXPECT_EQ(secrets::get_secret("gmail_tokens").value(),
            R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"email":"me@example.com"})");
  EXPECT_EQ(GmailOAuthState::from_store().get(), g);
}

TEST(MailTokens, SavesAreStagedAndTheGmailDeleteNeverFails) {
  Installed s;
  s.backend->refuse_writes("locked");
  ASSERT_TRUE(save_tokens({"a", "r", 5, std::nullopt})) << "kept in memory while the keychain refuses";
  EXPECT_EQ(load_tokens()->refresh_token, "r");
  s.backend->refuse_writes(std::nullopt);

  delete_gmail_tokens();  // nothing stored, no file
  const auto legacy = s.home.write_app_file("gmail_tokens.json", "{}");
  delete_gmail_tokens();
  EXPECT_FALSE(fs::exists(legacy));
  ASSERT_TRUE(save_gmail_tokens({"a", "r", 5, std::nullopt}));
  delete_gmail_tokens();
  EXPECT_FALSE(load_gmail_tokens());
}

}  // namespace
}  // namespace parvix::core::mail_tokens
