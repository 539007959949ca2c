#pragma once
// The one store of every secret: a JSON map of key to text kept in a single
// item (service "parvix", account "secrets_store") of a secret back end. The
// desktop program loads the item into a cache on first use, migrates the
// secret files of older releases into it and rewrites the whole item on every
// change; a write the back end refuses can be staged in memory until a later
// flush. The daemon only reads, afresh at every read, and never writes.
//
// Lock order: cache lock, then initialisation lock, then load-error lock; and
// cache lock, then staged-key lock, then load-error lock. Every failure inside
// an operation is returned with its locks released, so the store stays usable.
// Values never reach a log line: only keys, counts, paths and error texts.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/core/secret_backend.hpp"
#include "parvix/core/secrets.hpp"

namespace parvix::core::secrets {

// Catalogue of secret keys written or read by more than one component.
namespace keys {
inline constexpr std::string_view kAppAccessToken = "app_access_token";
inline constexpr std::string_view kAppRefreshToken = "app_refresh_token";
inline constexpr std::string_view kAppTenantId = "app_tenant_id";
inline constexpr std::string_view kAppDeviceId = "app_device_id";
inline constexpr std::string_view kAppUserId = "app_user_id";
inline constexpr std::string_view kAppAuthMode = "app_auth_mode";
inline constexpr std::string_view kAppUserEmail = "app_user_email";
inline constexpr std::string_view kCloudSyncIdToken = "cloud_sync_id_token";
inline constexpr std::string_view kCloudSyncRefreshToken = "cloud_sync_refresh_token";
inline constexpr std::string_view kCloudSyncTokenExpiry = "cloud_sync_token_expiry";
inline constexpr std::string_view kOAuthTokens = "oauth_tokens";
inline constexpr std::string_view kGmailTokens = "gmail_tokens";
inline constexpr std::string_view kMicrosoftTokens = "microsoft_tokens";
inline constexpr std::string_view kGongCredentials = "gong_credentials";
inline constexpr std::string_view kAppAgentPubkey = "app_agent_pubkey";
// The secrets of the settings record, kept out of its row.
inline constexpr std::string_view kSettingsApiKey = "settings_api_key";
inline constexpr std::string_view kSettingsGraphAccessToken = "settings_graph_access_token";
inline constexpr std::string_view kSettingsGraphRefreshToken = "settings_graph_refresh_token";
// Connector drafts of the window: every key with this prefix.
inline constexpr std::string_view kConnectorDraftPrefix = "connector_draft.";

// "connector_{id}" and the connector's companion keys ("connector_{id}_{suffix}").
std::string connector(std::string_view id);
std::string connector_field(std::string_view id, std::string_view suffix);
}  // namespace keys

// Files of the application data folder (and the legacy ".parvix/secrets.json")
// that hold secrets: diagnostics, exports and snapshots leave them out.
std::span<const std::string_view> secret_file_names();
bool is_secret_file_name(std::string_view file_name);

class SecretStore final : public SecretReader {
 public:
  // The back end is chosen on first use by `choose` (the platform's choice when
  // empty), so building a store never touches D-Bus.
  using BackendChooser = std::function<std::shared_ptr<SecretBackend>()>;
  explicit SecretStore(SecretAccess access, BackendChooser choose = {});
  SecretStore(std::shared_ptr<SecretBackend> backend, SecretAccess access);

  SecretAccess access() const { return access_; }

  // The cached value; none when the key has none.
  CoreResult<std::optional<std::string>> get_secret(std::string_view key) const override;
  // Several keys with one read of the item.
  CoreResult<std::map<std::string, std::string, std::less<>>> get_secrets(std::span<const std::string_view> keys) const;
  CoreResult<bool> secret_exists(std::string_view key) const;
  CoreResult<void> store_secret(std::string_view key, std::string_view value);
  // True when the back end refused the write and the value is kept in memory.
  CoreResult<bool> store_secret_staged(std::string_view key, std::string_view value);
  CoreResult<void> delete_secret(std::string_view key);
  std::optional<std::string> last_load_error() const;
  CoreResult<void> flush_staged();
  CoreResult<void> retry_load_from_keychain();

  // The back end's name ("secret_service", "file", "memory") for the health report.
  std::string backend_name() const;
  // The staged keys, for the exit warning and the health report.
  std::vector<std::string> staged_keys() const;
  // At an orderly exit: one last flush; warns with the keys still staged.
  void flush_at_exit();
  // The item's raw text as the back end holds it (none: no item), read afresh.
  CoreResult<std::optional<std::string>> read_item_text() const;

 private:
  using Map = std::map<std::string, std::string, std::less<>>;

  SecretBackend& backend() const;
  void ensure_cache() const;  // cache lock held
  Map initialize_cache() const;
  CoreResult<Map> load_view() const;  // read-only programs: the item and the fallback file, read now
  CoreResult<Map> keychain_load_all() const;
  CoreResult<void> keychain_save_all(const Map& map) const;
  CoreResult<void> flush_to_keychain(const Map& map) const;
  CoreResult<bool> stage_into(std::string_view key, std::string_view value, bool stage);
  void set_load_error(std::optional<std::string> error) const;
  std::optional<std::string> load_error() const;
  CoreResult<void> refuse_if_read_only(std::string_view what) const;

  SecretAccess access_;
  BackendChooser choose_;
  mutable std::once_flag backend_once_;
  mutable std::shared_ptr<SecretBackend> backend_;

  mutable std::mutex cache_mutex_;
  mutable std::optional<Map> cache_;
  mutable std::mutex init_mutex_;
  mutable bool initialized_ = false;
  mutable std::mutex staged_mutex_;
  std::set<std::string, std::less<>> staged_;
  mutable std::mutex load_error_mutex_;
  mutable std::optional<std::string> load_error_;
};

// The process's store: installs it as the secret reader too (none uninstalls).
// Gives the one installed before.
std::shared_ptr<SecretStore> install_secret_store(std::shared_ptr<SecretStore> store);
std::shared_ptr<SecretStore> installed_secret_store();
// A store on the platform's back end, installed for the process.
std::shared_ptr<SecretStore> install_platform_secret_store(SecretAccess access);

// The operations on the installed store; without one, writes fail with
// "No secret store is available" and reads see nothing.
CoreResult<bool> secret_exists(std::string_view key);
CoreResult<void> store_secret(std::string_view key, std::string_view value);
CoreResult<bool> store_secret_staged(std::string_view key, std::string_view value);
CoreResult<void> delete_secret(std::string_view key);
std::optional<std::string> last_load_error();
CoreResult<void> flush_staged();
CoreResult<void> retry_load_from_keychain();

}  // namespace parvix::core::secrets
