// The window's commands over the secret store (reload, connector drafts) and
// over the mail OAuth client configuration.
#include <optional>
#include <string>

#include <fmt/format.h>

#include "parvix/core/secret_store.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/email_oauth_config.hpp"

namespace parvix::desktop::commands {

namespace secrets = core::secrets;

namespace {

// Drafts reach only their own keys: the prefix is compared exactly.
CommandResult<void> check_draft_key(const std::string& key) {
  if (!key.starts_with(secrets::keys::kConnectorDraftPrefix))
    return command_error(fmt::format("Draft key must start with '{}'", secrets::keys::kConnectorDraftPrefix));
  return {};
}

}  // namespace

CommandResult<void> retry_keychain_load() {
  auto r = secrets::retry_load_from_keychain();
  if (!r) return command_error(r.error().message);
  return {};
}

CommandResult<std::optional<std::string>> connector_draft_get(const std::string& key) {
  PARVIX_TRY(check_draft_key(key));
  auto v = secrets::get_secret(key);
  if (!v) return command_error(v.error().message);
  return std::move(*v);
}

CommandResult<void> connector_draft_set(const std::string& key, const std::string& value) {
  PARVIX_TRY(check_draft_key(key));
  auto r = secrets::store_secret(key, value);
  if (!r) return command_error(r.error().message);
  return {};
}

CommandResult<void> connector_draft_delete(const std::string& key) {
  PARVIX_TRY(check_draft_key(key));
  auto r = secrets::delete_secret(key);
  if (!r) return command_error(r.error().message);
  return {};
}

CommandResult<EmailOAuthConfig> get_email_oauth_config() { return load_email_oauth_config(); }

CommandResult<void> save_email_oauth_config_cmd(EmailOAuthConfig config) { return save_email_oauth_config(config); }

extern const CommandDescriptor cmd_retry_keychain_load =
    command<&retry_keychain_load>("retry_keychain_load", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_connector_draft_get =
    command<&connector_draft_get>("connector_draft_get", ExecutionKind::Sync, {"key"});
extern const CommandDescriptor cmd_connector_draft_set =
    command<&connector_draft_set>("connector_draft_set", ExecutionKind::Sync, {"key", "value"});
extern const CommandDescriptor cmd_connector_draft_delete =
    command<&connector_draft_delete>("connector_draft_delete", ExecutionKind::Sync, {"key"});
extern const CommandDescriptor cmd_get_email_oauth_config =
    command<&get_email_oauth_config>("get_email_oauth_config", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_save_email_oauth_config_cmd =
    command<&save_email_oauth_config_cmd>("save_email_oauth_config_cmd", ExecutionKind::Sync, {"config"});

}  // namespace parvix::desktop::commands
