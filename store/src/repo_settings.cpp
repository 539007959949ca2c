// The settings row: reading, saving and the one-transaction update.
#include "parvix/store/repo_settings.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/hash.hpp"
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

}  // namespace

StoreResult<core::OnboardingSettings> get_settings(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto text = read_value(**conn, kOnboardingSettingsKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return core::OnboardingSettings::defaults();
  // A text that does not read gives the default record (with a warning); it is
  // kept aside by the save that would replace it, so reading never writes.
  return core::parse_stored_settings(**text).settings;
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
  auto r = (*conn)->execute(kUpsertValue, kOnboardingSettingsKey, core::stored_settings_text(settings));
  if (!r) return std::unexpected(r.error());
  return tx->commit();
}

StoreResult<core::OnboardingSettings> update_settings(
    const ValidatedStore& store, const std::function<StoreResult<void>(core::OnboardingSettings&)>& change) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto settings = read_for_update(**conn);
  if (!settings) return std::unexpected(settings.error());
  if (auto c = change(*settings); !c) return std::unexpected(c.error());
  auto r = (*conn)->execute(kUpsertValue, kOnboardingSettingsKey, core::stored_settings_text(*settings));
  if (!r) return std::unexpected(r.error());
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return std::move(*settings);
}

StoreResult<bool> is_onboarded(const ValidatedStore& store) {
  auto settings = get_settings(store);
  if (!settings) return std::unexpected(settings.error());
  return settings->onboarding_complete;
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
