// The app auth state row.
#include "parvix/store/repo_app_auth.hpp"

#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

StoreResult<std::optional<AppAuthState>> get_app_auth_state(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT auth_mode, tenant_id, tenant_api_url, device_id, user_id, access_expires_at, refresh_expires_at, "
      "tenant_role, created_at, updated_at FROM app_auth_state WHERE id = 1");
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<AppAuthState>();
  const Row row = st->row();
  AppAuthState s;
  std::optional<StoreError> e;
  (void)(read_named(row, "auth_mode", s.auth_mode, e) && read_named(row, "tenant_id", s.tenant_id, e) &&
         read_named(row, "tenant_api_url", s.tenant_api_url, e) && read_named(row, "device_id", s.device_id, e) &&
         read_named(row, "user_id", s.user_id, e) && read_named(row, "access_expires_at", s.access_expires_at, e) &&
         read_named(row, "refresh_expires_at", s.refresh_expires_at, e) &&
         read_named(row, "tenant_role", s.tenant_role, e) && read_named(row, "created_at", s.created_at, e) &&
         read_named(row, "updated_at", s.updated_at, e));
  if (e) return std::unexpected(std::move(*e));
  return std::optional<AppAuthState>(std::move(s));
}

StoreResult<void> save_app_auth_state(const ValidatedStore& store, const AppAuthState& s) {
  auto now = repo_detail::unix_now(store);
  auto created = s.created_at > 0 ? s.created_at : now;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO app_auth_state (id, auth_mode, tenant_id, tenant_api_url, device_id, user_id, access_expires_at, "
      "refresh_expires_at, tenant_role, created_at, updated_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET auth_mode = excluded.auth_mode, tenant_id = excluded.tenant_id, "
      "tenant_api_url = excluded.tenant_api_url, device_id = excluded.device_id, user_id = excluded.user_id, "
      "access_expires_at = excluded.access_expires_at, refresh_expires_at = excluded.refresh_expires_at, "
      "tenant_role = excluded.tenant_role, updated_at = excluded.updated_at",
      s.auth_mode, s.tenant_id, s.tenant_api_url, s.device_id, s.user_id, s.access_expires_at, s.refresh_expires_at,
      s.tenant_role, created, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
