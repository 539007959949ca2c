#pragma once
// The device's sign-in to the cloud tenant: the single row of `app_auth_state`.
// The tokens themselves live in the keychain, never here.
#include <cstdint>
#include <optional>
#include <string>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

struct AppAuthState {
  std::string auth_mode;  // "token" or "oauth"
  std::optional<std::string> tenant_id;
  std::optional<std::string> tenant_api_url;
  std::optional<std::string> device_id;
  std::optional<std::string> user_id;
  std::optional<std::int64_t> access_expires_at;
  std::optional<std::int64_t> refresh_expires_at;
  std::optional<std::string> tenant_role;  // empty or absent: not an administrator
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const AppAuthState&) const = default;
};

StoreResult<std::optional<AppAuthState>> get_app_auth_state(const ValidatedStore& store);
// Writes row 1: `created_at` is kept from the first save (the record's own when
// positive, else now); `updated_at` is always now; absent values clear.
StoreResult<void> save_app_auth_state(const ValidatedStore& store, const AppAuthState& state);

}  // namespace parvix::store
