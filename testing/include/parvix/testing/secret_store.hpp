#pragma once
// The process's secret store for the scope: a store over an item in memory,
// put back as it was at the end. Pair it with a ScopedHome: the store's first
// use looks for secret files of older releases under HOME.
#include <memory>

#include "parvix/core/secret_store.hpp"

namespace parvix::testing {

class ScopedSecretStore {
 public:
  explicit ScopedSecretStore(core::secrets::SecretAccess access = core::secrets::SecretAccess::ReadWrite)
      : backend_(std::make_shared<core::secrets::MemorySecretBackend>()),
        store_(std::make_shared<core::secrets::SecretStore>(backend_, access)),
        previous_(core::secrets::install_secret_store(store_)) {}
  ~ScopedSecretStore() { core::secrets::install_secret_store(previous_); }
  ScopedSecretStore(const ScopedSecretStore&) = delete;
  ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

  core::secrets::MemorySecretBackend& backend() { return *backend_; }
  core::secrets::SecretStore& store() { return *store_; }

 private:
  std::shared_ptr<core::secrets::MemorySecretBackend> backend_;
  std::shared_ptr<core::secrets::SecretStore> store_;
  std::shared_ptr<core::secrets::SecretStore> previous_;
};

}  // namespace parvix::testing
