// The secret store over the memory and file back ends: the item's form, the
// refusal after a failed load, staging, reload, migration of older files, the
// fallback file merge, the read-only view and the values kept out of logs.
#include "parvix/core/secret_store.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/json.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::secrets {
namespace {

namespace fs = std::filesystem;
using parvix::testing::LogCapture;
using parvix::testing::ScopedEnv;
using parvix::testing::ScopedHome;

constexpr std::string_view kRefusalPrefix =
    "Failed to save secret to OS keychain: Refusing to write secrets — startup keychain load failed (";

struct Fixture {
  ScopedHome home;
  ScopedEnv env;
  std::shared_ptr<MemorySecretBackend> backend = std::make_shared<MemorySecretBackend>();

  Fixture() { env.unset("PARVIX_SECRETS_STAGE_ON_WRITE_FAIL"); }
  std::shared_ptr<SecretStore> store(SecretAccess access = SecretAccess::ReadWrite) {
    return std::make_shared<SecretStore>(backend, access);
  }
};

std::optional<std::string> value(const SecretStore& s, std::string_view key) {
  auto v = s.get_secret(key);
  EXPECT_TRUE(v) << v.error().message;
  return v ? *v : std::nullopt;
}

int mode_of(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

TEST(SecretStore, NoItemThenWritesRewriteTheWholeCompactItem) {
  Fixture f;
  auto s = f.store();
  EXPECT_FALSE(value(*s, "a"));
  EXPECT_FALSE(s->last_load_error());
  EXPECT_EQ(f.backend->writes(), 0) << "nothing to migrate, nothing written";

  ASSERT_TRUE(s->store_secret("a", "1"));
  EXPECT_EQ(f.backend->text(), R"({"a":"1"})");
  ASSERT_TRUE(s->store_secret("b", "x \"quoted\"\n"));
  EXPECT_EQ(f.backend->text(), R"({"a":"1","b":"x \"quoted\"\n"})");
  ASSERT_TRUE(s->store_secret("empty", ""));
  EXPECT_TRUE(s->secret_exists("empty").value()) << "an empty value is a value";

  const int writes = f.backend->writes();
  ASSERT_TRUE(s->delete_secret("zz"));
  EXPECT_EQ(f.backend->writes(), writes) << "deleting an absent key writes nothing";
  ASSERT_TRUE(s->delete_secret("b"));
  EXPECT_EQ(f.backend->text(), R"({"a":"1","empty":""})");
  EXPECT_FALSE(value(*s, "b"));
}

TEST(SecretStore, UnreadableItemRefusesEveryWriteUntilARepairedReload) {
  const std::string_view items[] = {R"({"a":1})", R"({"a":"1"} x)", R"([1])", R"({"a":null})", R"({"a":"sekrit)"};
  for (auto item : items) {
    SCOPED_TRACE(item);
    Fixture f;
    f.backend->set_text(std::string(item));
    LogCapture log;
    auto s = f.store();
    auto err = s->last_load_error();
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->starts_with("Failed to parse keychain data:")) << *err;
    EXPECT_EQ(err->find("sekrit"), std::string::npos) << "no piece of the item reaches the error";
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Failed to load from keychain, starting empty: "));

    auto stored = s->store_secret("b", "2");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().message.starts_with(kRefusalPrefix)) << stored.error().message;
    auto staged = s->store_secret_staged("b", "2");
    ASSERT_FALSE(staged) << "no staging after a failed load";
    EXPECT_TRUE(staged.error().message.starts_with(kRefusalPrefix));
    EXPECT_FALSE(value(*s, "b"));
    EXPECT_EQ(f.backend->text(), std::string(item)) << "the item is left as it was";
    EXPECT_EQ(f.backend->writes(), 0);

    auto retried = s->retry_load_from_keychain();
    ASSERT_FALSE(retried);
    EXPECT_TRUE(retried.error().message.starts_with("Failed to parse keychain data:"));

    f.backend->set_text(R"({"a":"fixed"})");
    ASSERT_TRUE(s->retry_load_from_keychain());
    EXPECT_FALSE(s->last_load_error());
    EXPECT_EQ(value(*s, "a"), "fixed");
    ASSERT_TRUE(s->store_secret("b", "2"));
    EXPECT_EQ(f.backend->text(), R"({"a":"fixed","b":"2"})");
    EXPECT_FALSE(log.contains("sekrit"));
  }
}

TEST(SecretStore, BackEndFailuresCarryTheirTexts) {
  Fixture f;
  f.backend->fail_reads("no bus");
  auto s = f.store();
  EXPECT_EQ(s->last_load_error(), "Keychain read error: no bus");
  f.backend->fail_reads(std::nullopt);
  ASSERT_TRUE(s->retry_load_from_keychain());
  f.backend->refuse_writes("denied");
  auto r = s->store_secret("a", "1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to save secret to OS keychain: Keychain write error: denied");
}

TEST(SecretStore, RefusedWritesRestoreOrStageTheValue) {
  Fixture f;
  f.backend->set_text(R"({"old":"v0"})");
  auto s = f.store();
  f.backend->refuse_writes("locked");
  LogCapture log;

  EXPECT_FALSE(s->store_secret("old", "v1"));
  EXPECT_EQ(value(*s, "old"), "v0") << "the previous value is back";
  EXPECT_FALSE(s->store_secret("new", "n1"));
  EXPECT_FALSE(value(*s, "new")) << "a new key is gone again";
  EXPECT_FALSE(s->delete_secret("old"));
  EXPECT_EQ(value(*s, "old"), "v0");

  auto staged = s->store_secret_staged("old", "v2");
  ASSERT_TRUE(staged);
  EXPECT_TRUE(*staged);
  EXPECT_EQ(value(*s, "old"), "v2");
  EXPECT_EQ(s->staged_keys(), std::vector<std::string>{"old"});
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Secret kept in memory until the keychain accepts writes key=old staged=1"));
  EXPECT_FALSE(s->flush_staged()) << "the keys stay staged while writes are refused";
  EXPECT_EQ(s->staged_keys().size(), 1u);

  f.backend->refuse_writes(std::nullopt);
  ASSERT_TRUE(s->flush_staged());
  EXPECT_TRUE(log.contains(spdlog::level::info, "Staged secrets persisted to the keychain keys=1"));
  EXPECT_EQ(f.backend->text(), R"({"old":"v2"})");
  EXPECT_TRUE(s->staged_keys().empty());
  EXPECT_FALSE(log.contains("v2")) << "values never reach a log line";

  // Any later successful write carries a staged value along.
  f.backend->refuse_writes("locked");
  ASSERT_TRUE(s->store_secret_staged("k", "staged-value").value());
  f.backend->refuse_writes(std::nullopt);
  ASSERT_TRUE(s->store_secret("other", "o"));
  EXPECT_EQ(f.backend->text(), R"({"k":"staged-value","old":"v2","other":"o"})");
  EXPECT_TRUE(s->staged_keys().empty());
}

TEST(SecretStore, TheStagingSwitch) {
  struct Case {
    std::optional<std::string_view> value;
    bool stages;
  };
  const Case cases[] = {{std::nullopt, true}, {" FALSE ", false}, {"0", false}, {"Off", false},
                        {"no", true},         {"", true},         {"true", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    Fixture f;
    if (c.value) f.env.set("PARVIX_SECRETS_STAGE_ON_WRITE_FAIL", *c.value);
    auto s = f.store();
    f.backend->refuse_writes("locked");
    auto r = s->store_secret_staged("a", "1");
    EXPECT_EQ(r.has_value(), c.stages);
    EXPECT_EQ(value(*s, "a").has_value(), c.stages);
  }
}

TEST(SecretStore, ReloadKeepsStagedValuesOverTheItemAndWritesThemBack) {
  Fixture f;
  f.backend->set_text(R"({"a":"1","b":"2"})");
  auto s = f.store();
  f.backend->refuse_writes("locked");
  ASSERT_TRUE(s->store_secret_staged("a", "staged").value());
  f.backend->refuse_writes(std::nullopt);
  f.backend->set_text(R"({"a":"other","c":"3"})");  // changed behind the store's back
  ASSERT_TRUE(s->retry_load_from_keychain());
  EXPECT_EQ(f.backend->text(), R"({"a":"staged","c":"3"})");
  EXPECT_FALSE(value(*s, "b")) << "the cache is the item's now";
  EXPECT_TRUE(s->staged_keys().empty());
}

// A back end that throws: the failure comes back as a value and the store
// stays usable (no lock is left held, nothing is poisoned).
class ThrowingBackend final : public SecretBackend {
 public:
  bool throw_now = true;
  MemorySecretBackend inner;
  std::string_view name() const override { return "memory"; }
  BackendResult<std::optional<std::string>> read(std::string_view a) override { return inner.read(a); }
  BackendResult<void> write(std::string_view a, std::string_view t) override {
    if (throw_now) throw std::runtime_error("bus vanished");
    return inner.write(a, t);
  }
  BackendResult<void> remove(std::string_view a) override { return inner.remove(a); }
};

TEST(SecretStore, AFailureInsideAnOperationLeavesTheStoreUsable) {
  ScopedHome home;
  auto backend = std::make_shared<ThrowingBackend>();
  SecretStore s(backend, SecretAccess::ReadWrite);
  auto r = s.store_secret("a", "1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to save secret to OS keychain: Keychain write error: bus vanished");
  EXPECT_FALSE(s.get_secret("a").value());
  backend->throw_now = false;
  ASSERT_TRUE(s.store_secret("a", "1"));
  EXPECT_EQ(s.get_secret("a").value(), "1");
  EXPECT_FALSE(s.last_load_error());
}

TEST(SecretStore, FirstUseMigratesLegacyFilesAndRemovesThemAfterTheWrite) {
  Fixture f;
  f.backend->set_text(R"({"a":"item"})");
  f.backend->set_item("gmail_tokens", "older layout");
  const auto legacy = f.home.path() / ".parvix" / "secrets.json";
  fs::create_directories(legacy.parent_path());
  { std::ofstream(legacy) << R"({"secrets":{"a":"legacy-a","b":"legacy-b"},"other":1})"; }
  const std::string gmail = "{ \"access_token\": \"ya29\", \"refresh_token\": \"r\", \"expires_at\": 5 }\n";
  const auto gmail_file = f.home.write_app_file("gmail_tokens.json", gmail);
  const auto bad_file = f.home.write_app_file("oauth_tokens.json", "{not json");
  LogCapture log;

  auto s = f.store();
  EXPECT_EQ(value(*s, "a"), "item") << "the item's value wins";
  EXPECT_EQ(value(*s, "b"), "legacy-b");
  EXPECT_EQ(value(*s, "gmail_tokens"), gmail) << "stored byte for byte";
  EXPECT_FALSE(value(*s, "oauth_tokens"));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_FALSE(fs::exists(gmail_file));
  EXPECT_TRUE(fs::exists(bad_file)) << "a token file that is not JSON stays";
  EXPECT_FALSE(log.contains("oauth_tokens.json")) << "and gets no log line";
  EXPECT_TRUE(log.contains(spdlog::level::info, "Merged legacy secrets into cache count=2"));
  EXPECT_TRUE(log.contains(spdlog::level::info, "Staged gmail_tokens.json for migration to OS keychain"));
  EXPECT_TRUE(log.contains(spdlog::level::info, "Persisted all migrated secrets to OS keychain"));
  EXPECT_FALSE(f.backend->item("gmail_tokens")) << "items of the earlier layout are removed";
  EXPECT_FALSE(log.contains("legacy-b") || log.contains("ya29"));
}

TEST(SecretStore, AFailedLoadKeepsLegacyFilesAndTheirValuesInMemory) {
  Fixture f;
  f.backend->set_text("{broken");
  const auto legacy = f.home.path() / ".parvix" / "secrets.json";
  fs::create_directories(legacy.parent_path());
  { std::ofstream(legacy) << R"({"secrets":{"b":"2"}})"; }
  LogCapture log;
  auto s = f.store();
  EXPECT_EQ(value(*s, "b"), "2");
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_TRUE(log.contains(spdlog::level::warn, "leaving legacy files in place for retry on next launch"));
  EXPECT_EQ(f.backend->text(), "{broken");
}

TEST(SecretStore, AFallbackFileFoundBesideTheItemIsMergedAndRemoved) {
  Fixture f;
  f.backend->set_text(R"({"a":"old","d":"4"})");
  const auto fallback = f.home.write_app_file("secrets_store.json", R"({"a":"newer","c":"3"})");
  auto s = f.store();
  EXPECT_EQ(value(*s, "a"), "newer");
  EXPECT_EQ(f.backend->text(), R"({"a":"newer","c":"3","d":"4"})");
  EXPECT_FALSE(fs::exists(fallback));

  Fixture g;
  const auto bad = g.home.write_app_file("secrets_store.json", R"({"a":1})");
  auto t = g.store();
  EXPECT_FALSE(value(*t, "a"));
  EXPECT_TRUE(fs::exists(bad)) << "a fallback file that does not read is kept";
}

TEST(SecretStore, TheFileBackEndIsOwnerOnly) {
  ScopedHome home;
  const auto dir = config::get_app_data_dir();
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  {
    SecretStore s(std::make_shared<FileSecretBackend>(), SecretAccess::ReadWrite);
    EXPECT_EQ(s.backend_name(), "file");
    ASSERT_TRUE(s.store_secret("a", "1"));
  }
  EXPECT_EQ(mode_of(dir / "secrets_store.json"), 0600);
  EXPECT_EQ(mode_of(dir), 0700);
  SecretStore again(std::make_shared<FileSecretBackend>(), SecretAccess::ReadWrite);
  EXPECT_EQ(again.get_secret("a").value(), "1");
  EXPECT_TRUE(fs::exists(dir / "secrets_store.json")) << "the file back end keeps its own file";

  // A link in the file's place is not followed.
  fs::remove(dir / "secrets_store.json");
  fs::create_symlink(home.path() / "elsewhere.json", dir / "secrets_store.json");
  SecretStore linked(std::make_shared<FileSecretBackend>(), SecretAccess::ReadWrite);
  ASSERT_TRUE(linked.last_load_error());
  EXPECT_TRUE(linked.last_load_error()->starts_with("Keychain read error: "));
}

TEST(SecretStore, ReadOnlyProgramsReadAfreshAndNeverWrite) {
  Fixture f;
  f.backend->set_text(R"({"a":"1"})");
  f.home.write_app_file("secrets_store.json", R"({"b":"from-file"})");
  auto s = f.store(SecretAccess::ReadOnly);
  EXPECT_EQ(value(*s, "a"), "1");
  EXPECT_EQ(value(*s, "b"), "from-file") << "the fallback file is part of the view";
  f.backend->set_text(R"({"a":"2"})");
  EXPECT_EQ(value(*s, "a"), "2") << "a change by the other program is seen";
  EXPECT_FALSE(s->store_secret("a", "3"));
  EXPECT_FALSE(s->delete_secret("a"));
  EXPECT_EQ(f.backend->writes(), 0);
  EXPECT_TRUE(fs::exists(f.home.app_data_dir() / "secrets_store.json"));

  f.backend->set_text("{bad");
  auto r = s->get_secret("a");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Failed to parse keychain data:"));
}

TEST(SecretStore, AnOrderlyExitFlushesOnceMoreAndNamesWhatIsLost) {
  Fixture f;
  auto s = f.store();
  f.backend->refuse_writes("locked");
  ASSERT_TRUE(s->store_secret_staged("app_access_token", "tok-1").value());
  ASSERT_TRUE(s->store_secret_staged("gmail_tokens", "tok-2").value());
  LogCapture log;
  s->flush_at_exit();
  EXPECT_TRUE(log.contains(spdlog::level::warn, "keys=app_access_token,gmail_tokens"));
  EXPECT_FALSE(log.contains("tok-"));
  f.backend->refuse_writes(std::nullopt);
  s->flush_at_exit();
  EXPECT_EQ(f.backend->text(), R"({"app_access_token":"tok-1","gmail_tokens":"tok-2"})");
}

TEST(SecretStore, TheInstalledStoreServesTheSharedReader) {
  Fixture f;
  auto s = f.store();
  auto previous = install_secret_store(s);
  ASSERT_TRUE(store_secret("k", "v"));
  EXPECT_EQ(get_secret("k").value(), "v");
  EXPECT_TRUE(secret_exists("k").value());
  ASSERT_TRUE(delete_secret("k"));
  EXPECT_FALSE(get_secret("k").value());
  install_secret_store(nullptr);
  auto refused = store_secret("k", "v");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to save secret to OS keychain: No secret store is available");
  install_secret_store(previous);
}

TEST(SecretStore, ConcurrentWritersLoseNothing) {
  Fixture f;
  auto s = f.store();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(s->store_secret(fmt::format("k{}_{}", t, i), "v"));
        EXPECT_TRUE(s->get_secret(fmt::format("k{}_{}", t, i)).value());
      }
    });
  for (auto& w : writers) w.join();
  auto item = json::parse(f.backend->text().value()).value();
  EXPECT_EQ(item.root.size(), 100u);
}

TEST(SecretStore, SecretFilesAreListedOnce) {
  for (auto name : {"secrets_store.json", "email_oauth_config.json", "platform_token.json", "oauth_tokens.json",
                    "gmail_tokens.json", "microsoft_tokens.json"})
    EXPECT_TRUE(is_secret_file_name(name)) << name;
  EXPECT_FALSE(is_secret_file_name("ai_config.json"));
}

}  // namespace
}  // namespace parvix::core::secrets
