#include "parvix/core/secrets.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace parvix::core::secrets {
namespace {

// Puts back whatever store was registered before the test.
class RegisteredStore {
 public:
  explicit RegisteredStore(std::shared_ptr<const SecretReader> reader) : previous_(set_secret_reader(std::move(reader))) {}
  ~RegisteredStore() { set_secret_reader(previous_); }

 private:
  std::shared_ptr<const SecretReader> previous_;
};

class BrokenStore final : public SecretReader {
 public:
  CoreResult<std::optional<std::string>> get_secret(std::string_view) const override {
    return core_error(CoreErrorKind::Io, "poisoned lock: another task failed inside");
  }
};

TEST(Secrets, WithoutARegisteredStoreEverySecretIsAbsent) {
  RegisteredStore none(nullptr);
  auto r = get_secret("ai_provider_openai_api_key");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST(Secrets, InMemoryStoreAnswersThroughTheRegistration) {
  auto store = std::make_shared<InMemorySecretStore>(
      std::map<std::string, std::string, std::less<>>{{"app_device_id", "dev-1"}, {"empty", ""}});
  RegisteredStore reg(store);
  EXPECT_EQ(secret_reader(), store);

  EXPECT_EQ(get_secret("app_device_id").value(), "dev-1");
  EXPECT_EQ(get_secret("empty").value(), "") << "an empty value is a value";
  EXPECT_FALSE(get_secret("App_Device_Id").value()) << "names compare exactly";

  store->set("app_device_id", "dev-2");
  store->set("ai_provider_openai_api_key", "sk-1");
  EXPECT_EQ(get_secret("app_device_id").value(), "dev-2");
  EXPECT_EQ(get_secret("ai_provider_openai_api_key").value(), "sk-1");
  store->remove("app_device_id");
  store->remove("never-there");
  EXPECT_FALSE(get_secret("app_device_id").value());
}

TEST(Secrets, RegistrationReturnsThePreviousStoreAndErrorsPassThrough) {
  auto first = std::make_shared<InMemorySecretStore>();
  RegisteredStore reg(first);
  auto broken = std::make_shared<BrokenStore>();
  EXPECT_EQ(set_secret_reader(broken), first);
  auto r = get_secret("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "poisoned lock: another task failed inside");
  EXPECT_EQ(set_secret_reader(first), broken);
}

}  // namespace
}  // namespace parvix::core::secrets
