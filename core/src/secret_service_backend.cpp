// The secret map's item in the Secret Service of the session bus (libsecret).
#include <libsecret/secret.h>

#include <cstring>

#include "parvix/core/secret_backend.hpp"

namespace parvix::core::secrets {

namespace {

// Items are found by their two attributes alone, so an item stored by another
// client with the same attributes (secret-tool, an older build) is the same item.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out;
    std::memset(&out, 0, sizeof out);
    out.name = "app.parvix.Secrets";
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Owns what one call needs: the service, the attribute table and an error.
struct Call {
  SecretService* service = nullptr;
  GHashTable* attributes = nullptr;
  GError* error = nullptr;

  explicit Call(std::string_view account) : account_(account) {
    attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kSecretService.data()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), account_.data());
  }
  ~Call() {
    if (error) g_error_free(error);
    if (attributes) g_hash_table_unref(attributes);
    if (service) g_object_unref(service);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  std::string take_error(std::string_view fallback) {
    std::string text = error && error->message ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    error = nullptr;
    return text;
  }

  BackendResult<void> open() {
    service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return std::unexpected(BackendError{BackendError::Kind::Entry, take_error("no Secret Service")});
    return {};
  }

 private:
  std::string account_;
};

}  // namespace

std::expected<void, std::string> SecretServiceBackend::probe() {
  Call call(kSecretsAccount);
  if (auto opened = call.open(); !opened) return std::unexpected(opened.error().detail);
  return {};
}

BackendResult<std::optional<std::string>> SecretServiceBackend::read(std::string_view account) {
  Call call(account);
  if (auto opened = call.open(); !opened) return std::unexpected(opened.error());
  int flags = SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_ALL;
  // A reader that must never wait on the user leaves a locked item locked.
  if (access_ == SecretAccess::ReadWrite) flags |= SECRET_SEARCH_UNLOCK;
  GList* items = secret_service_search_sync(call.service, schema(), call.attributes,
                                            static_cast<SecretSearchFlags>(flags), nullptr, &call.error);
  if (call.error) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(BackendError{BackendError::Kind::Read, call.take_error("search failed")});
  }
  if (!items) return std::optional<std::string>{};
  // Prefer an unlocked item when several match.
  SecretItem* chosen = nullptr;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (!secret_item_get_locked(item)) {
      chosen = item;
      break;
    }
  }
  BackendResult<std::optional<std::string>> out = std::optional<std::string>{};
  if (!chosen) {
    out = std::unexpected(BackendError{BackendError::Kind::Read, "the keyring that holds the item is locked"});
  } else if (SecretValue* value = secret_item_get_secret(chosen); !value) {
    out = std::unexpected(BackendError{BackendError::Kind::Read, "the item's secret could not be loaded"});
  } else {
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    out = std::optional<std::string>(std::string(data ? data : "", data ? length : 0));
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

BackendResult<void> SecretServiceBackend::write(std::string_view account, std::string_view text) {
  if (access_ == SecretAccess::ReadOnly)
    return std::unexpected(BackendError{BackendError::Kind::Write, "this program only reads secrets"});
  Call call(account);
  if (auto opened = call.open(); !opened) return std::unexpected(opened.error());
  SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
  gboolean ok = secret_service_store_sync(call.service, schema(), call.attributes, SECRET_COLLECTION_DEFAULT,
                                          "Parvix secrets", value, nullptr, &call.error);
  secret_value_unref(value);
  if (!ok) return std::unexpected(BackendError{BackendError::Kind::Write, call.take_error("the item was not stored")});
  return {};
}

BackendResult<void> SecretServiceBackend::remove(std::string_view account) {
  if (access_ == SecretAccess::ReadOnly)
    return std::unexpected(BackendError{BackendError::Kind::Write, "this program only reads secrets"});
  Call call(account);
  if (auto opened = call.open(); !opened) return std::unexpected(opened.error());
  secret_service_clear_sync(call.service, schema(), call.attributes, nullptr, &call.error);
  if (call.error) return std::unexpected(BackendError{BackendError::Kind::Write, call.take_error("delete failed")});
  return {};
}

}  // namespace parvix::core::secrets
