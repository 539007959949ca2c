#include "parvix/core/secrets.hpp"

#include <utility>

namespace parvix::core::secrets {

InMemorySecretStore::InMemorySecretStore(std::map<std::string, std::string, std::less<>> secrets)
    : secrets_(std::move(secrets)) {}

CoreResult<std::optional<std::string>> InMemorySecretStore::get_secret(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

void InMemorySecretStore::set(std::string_view name, std::string value) {
  std::lock_guard lock(mutex_);
  secrets_.insert_or_assign(std::string(name), std::move(value));
}

void InMemorySecretStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto it = secrets_.find(name); it != secrets_.end()) secrets_.erase(it);
}

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const SecretReader>& registered() {
  static std::shared_ptr<const SecretReader> reader;
  return reader;
}

}  // namespace

std::shared_ptr<const SecretReader> set_secret_reader(std::shared_ptr<const SecretReader> reader) {
  std::lock_guard lock(registry_mutex());
  return std::exchange(registered(), std::move(reader));
}

std::shared_ptr<const SecretReader> secret_reader() {
  std::lock_guard lock(registry_mutex());
  return registered();
}

CoreResult<std::optional<std::string>> get_secret(std::string_view name) {
  // The store is called outside the registry lock: a slow keychain read must
  // not hold up a caller that swaps the store.
  auto reader = secret_reader();
  if (!reader) return std::optional<std::string>{};
  return reader->get_secret(name);
}

}  // namespace parvix::core::secrets
