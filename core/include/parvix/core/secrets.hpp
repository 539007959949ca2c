#pragma once
// Read access to the user's secret store (API keys, tokens). The keychain-backed
// store registers itself here when the program starts; until one is registered
// every secret reads as absent. Nothing here logs a secret's value.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/error.hpp"

namespace parvix::core::secrets {

// A store that answers reads of secrets by name.
class SecretReader {
 public:
  virtual ~SecretReader() = default;
  // The value stored under `name`; none when the store does not hold it (or
  // holds nothing at all). An error only when the store itself is unusable.
  virtual CoreResult<std::optional<std::string>> get_secret(std::string_view name) const = 0;
};

// A secret store held in memory only, for tests and for programs without a
// keychain. Safe to use from several threads.
class InMemorySecretStore final : public SecretReader {
 public:
  InMemorySecretStore() = default;
  explicit InMemorySecretStore(std::map<std::string, std::string, std::less<>> secrets);

  CoreResult<std::optional<std::string>> get_secret(std::string_view name) const override;

  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// Registers the process's secret store (none to unregister) and returns the one
// registered before, so a caller can put it back.
std::shared_ptr<const SecretReader> set_secret_reader(std::shared_ptr<const SecretReader> reader);

// The registered store, or none.
std::shared_ptr<const SecretReader> secret_reader();

// Reads a secret through the registered store; absent when no store is
// registered. Errors of the store pass through.
CoreResult<std::optional<std::string>> get_secret(std::string_view name);

}  // namespace parvix::core::secrets
