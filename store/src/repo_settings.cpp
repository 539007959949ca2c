// The settings row: reading, saving and the one-transaction update.
#include "parvix/store/repo_settings.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <mutex>

#include "parvix/core/hash.hpp"
#include "parvix/core/secret_store.hpp"
#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

// A value of another storage class is read through its text form, so that it
// is treated like any other text that does not read.
constexpr std::string_view kSelectValue = "SELECT CAST(value AS TEXT) FROM settings WHERE key = ?";
constexpr std::string_view kUpsertValue =
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The stored text: none without a row, "" for NULL.
StoreResult<std::optional<std::string>> read_value(Connection& conn, std::string_view key) {
  auto v = conn.query_optional<std::optional<std::string>>(kSelectValue, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>((*v)->value_or(""));
}

// Keeps a text that does not read under its backup key (once per text).
StoreResult<void> keep_unreadable(Connection& conn, std::string_view text) {
  if (core::unicode::trim(text).empty()) return {};
  auto key = std::string(kUnreadableSettingsKeyPrefix) + core::sha256_hex(text).substr(0, 16);
  auto exists = conn.query_optional<std::int64_t>("SELECT 1 FROM settings WHERE key = ?", key);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) return {};
  auto r = conn.execute("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)", key, text);
  if (!r) return std::unexpected(r.error());
  spdlog::warn("Settings: kept the unreadable stored settings under {}", key);
  return {};
}

// The record read from the row inside an open transaction, its unreadable text
// kept first.
StoreResult<core::OnboardingSettings> read_for_update(Connection& conn) {
  auto text = read_value(conn, kOnboardingSettingsKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return core::OnboardingSettings::defaults();
  auto read = core::parse_stored_settings(**text);
  if (read.unreadable_text) {
    if (auto k = keep_unreadable(conn, *read.unreadable_text); !k) return std::unexpected(k.error());
  }
  return std::move(read.settings);
}

// The record's secrets live in the secret store, never in the row.
struct SettingsSecret {
  std::optional<std::string> core::OnboardingSettings::*field;
  std::string_view key;
};
constexpr std::array<SettingsSecret, 3> kSettingsSecrets{{
    {&core::OnboardingSettings::api_key, core::secrets::keys::kSettingsApiKey},
    {&core::OnboardingSettings::graph_access_token, core::secrets::keys::kSettingsGraphAccessToken},
    {&core::OnboardingSettings::graph_refresh_token, core::secrets::keys::kSettingsGraphRefreshToken},
}};

// The stored secrets of the record, read in one go where the store allows it.
core::CoreResult<std::map<std::string, std::string, std::less<>>> read_settings_secrets() {
  std::array<std::string_view, kSettingsSecrets.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSettingsSecrets[i].key;
  if (auto store = core::secrets::installed_secret_store()) return store->get_secrets(names);
  std::map<std::string, std::string, std::less<>> out;
  for (auto name : names) {
    auto v = core::secrets::get_secret(name);
    if (!v) return std::unexpected(v.error());
    if (*v) out.emplace(std::string(name), std::move(**v));
  }
  return out;
}

// Fills the record's secrets from the secret store. A value still in the row
// (not moved out yet) stays when the store holds none. A store that cannot be
// read leaves the record as the row has it, with one warning per failure text.
void fill_secrets(core::OnboardingSettings& settings) {
  auto stored = read_settings_secrets();
  if (!stored) {
    static std::mutex m;
    static std::string last;
    std::lock_guard lock(m);
    if (last != stored.error().message) {
      last = stored.error().message;
      spdlog::warn("Settings: the secrets of the settings could not be read: {}", last);
    }
    return;
  }
  for (const auto& s : kSettingsSecrets)
    if (auto it = stored->find(s.key); it != stored->end()) settings.*s.field = it->second;
}

// Writes the record's changed secrets into the secret store (an absent value
// deletes its key). Runs before the row is written: a failure ends the save
// with the store's text and the row unchanged.
StoreResult<void> store_secrets(const core::OnboardingSettings& settings) {
  auto current = read_settings_secrets();
  for (const auto& s : kSettingsSecrets) {
    const auto& wanted = settings.*s.field;
    if (current) {
      auto it = current->find(s.key);
      std::optional<std::string> have = it == current->end() ? std::nullopt : std::optional<std::string>(it->second);
      if (have == wanted) continue;
    }
    auto r = wanted ? core::secrets::store_secret(s.key, *wanted) : core::secrets::delete_secret(s.key);
    if (!r) return store_fail(StoreError::other(r.error().message));
  }
  return {};
}

// Whether this program only reads secrets (the daemon): its saves leave the
// secrets of the row as they are and change none in the store.
bool secrets_read_only() {
  auto store = core::secrets::installed_secret_store();
  return store && store->access() == core::secrets::SecretAccess::ReadOnly;
}

// The text of the row for `settings`: its secrets cleared, or, in a program
// that only reads secrets, as the row held them before.
StoreResult<std::string> row_text(const core::OnboardingSettings& settings, const std::optional<std::string>& current) {
  core::OnboardingSettings row = settings;
  if (secrets_read_only()) {
    core::OnboardingSettings before;
    if (current) before = core::parse_stored_settings(*current).settings;
    for (const auto& s : kSettingsSecrets) row.*s.field = before.*s.field;
  } else {
    PARVIX_TRY(store_secrets(settings));
    for (const auto& s : kSettingsSecrets) (row.*s.field).reset();
  }
  return core::stored_settings_text(row);
}

}  // namespace

StoreResult<core::OnboardingSettings> get_settings(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto text = read_value(**conn, kOnboardingSettingsKey);
  if (!text) return std::unexpected(text.error());
  // A text that does not read gives the default record (with a warning); it is
  // kept aside by the save that would replace it, so reading never writes.
  auto settings = *text ? core::parse_stored_settings(**text).settings : core::OnboardingSettings::defaults();
  fill_secrets(settings);
  return settings;
}

StoreResult<void> save_settings(const ValidatedStore& store, const core::OnboardingSettings& settings) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto current = read_value(**conn, kOnboardingSettingsKey);
  if (!current) return std::unexpected(current.error());
  if (*current && !core::unicode::trim(**current).empty() &&
      !core::json::from_text<core::OnboardingSettings>(**current)) {
    if (auto k = keep_unreadable(**conn, **current); !k) return std::unexpected(k.error());
  }
  auto text = PARVIX_TRY(row_text(settings, *current));
  auto r = (*conn)->execute(kUpsertValue, kOnboardingSettingsKey, text);
  if (!r) return std::unexpected(r.error());
  return tx->commit();
}

StoreResult<core::OnboardingSettings> update_settings(
    const ValidatedStore& store, const std::function<StoreResult<void>(core::OnboardingSettings&)>& change) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto current = read_value(**conn, kOnboardingSettingsKey);
  if (!current) return std::unexpected(current.error());
  auto settings = read_for_update(**conn);
  if (!settings) return std::unexpected(settings.error());
  fill_secrets(*settings);
  if (auto c = change(*settings); !c) return std::unexpected(c.error());
  auto text = PARVIX_TRY(row_text(*settings, *current));
  auto r = (*conn)->execute(kUpsertValue, kOnboardingSettingsKey, text);
  if (!r) return std::unexpected(r.error());
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return std::move(*settings);
}

StoreResult<bool> is_onboarded(const ValidatedStore& store) {
  // Only the row: the secrets play no part in it.
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto text = read_value(**conn, kOnboardingSettingsKey);
  if (!text) return std::unexpected(text.error());
  return *text && core::parse_stored_settings(**text).settings.onboarding_complete;
}

StoreResult<void> move_settings_secrets_out_of_row(const ValidatedStore& store) {
  {
    auto conn = store.acquire();
    if (!conn) return std::unexpected(conn.error());
    auto text = read_value(**conn, kOnboardingSettingsKey);
    if (!text) return std::unexpected(text.error());
    if (!*text) return {};
    auto row = core::parse_stored_settings(**text);
    if (row.unreadable_text) return {};
    bool in_clear = false;
    for (const auto& s : kSettingsSecrets) in_clear = in_clear || (row.settings.*s.field).has_value();
    if (!in_clear) return {};
  }
  auto moved = update_settings(store, [](core::OnboardingSettings&) -> StoreResult<void> { return {}; });
  if (!moved) return std::unexpected(moved.error());
  spdlog::info("Settings: moved the secrets of the settings out of the database into the secret store");
  return {};
}

StoreResult<std::string> get_assignment_policy_json(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto text = read_value(**conn, kAssignmentPolicyKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::string("{}");
  return std::move(**text);
}

}  // namespace parvix::store
