// The secret store: cache, first-use load and migration, staged writes, flush
// and reload, and the process's installed store.
#include "parvix/core/secret_store.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::secrets {

namespace fs = std::filesystem;

namespace keys {
std::string connector(std::string_view id) { return fmt::format("connector_{}", id); }
std::string connector_field(std::string_view id, std::string_view suffix) {
  return fmt::format("connector_{}_{}", id, suffix);
}
}  // namespace keys

namespace {

constexpr std::array<std::string_view, 7> kSecretFiles{
    kFallbackFileName, "email_oauth_config.json", "platform_token.json", "oauth_tokens.json",
    "gmail_tokens.json", "microsoft_tokens.json",  "secrets.json"};

struct LegacyTokenFile {
  std::string_view key;
  std::string_view file;
};
constexpr std::array<LegacyTokenFile, 3> kLegacyTokenFiles{{
    {keys::kOAuthTokens, "oauth_tokens.json"},
    {keys::kGmailTokens, "gmail_tokens.json"},
    {keys::kMicrosoftTokens, "microsoft_tokens.json"},
}};

// Accounts of an earlier layout, one item per token set; removed, never read.
constexpr std::array<std::string_view, 3> kOlderLayoutAccounts{"oauth_tokens", "gmail_tokens", "microsoft_tokens"};

constexpr std::string_view kRefusalText =
    "Refusing to write secrets — startup keychain load failed ({}), so the in-memory cache is empty and writing "
    "would clobber every previously stored secret. Restart the app and grant Keychain access when prompted.";
constexpr std::string_view kReadOnlyText = "this program only reads secrets";

std::unexpected<CoreError> fail(std::string text) { return core_error(CoreErrorKind::Io, std::move(text)); }

std::string backend_text(const BackendError& e) {
  switch (e.kind) {
    case BackendError::Kind::Entry: return fmt::format("Keychain entry error: {}", e.detail);
    case BackendError::Kind::Read: return fmt::format("Keychain read error: {}", e.detail);
    case BackendError::Kind::Write: return fmt::format("Keychain write error: {}", e.detail);
  }
  return e.detail;
}

// A JSON object of string values (a repeated key keeps its last value).
CoreResult<std::map<std::string, std::string, std::less<>>> parse_map(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail(json::redacted_message(doc.error().message));
  auto m = json::read_document<std::map<std::string, std::string>>(*doc);
  if (!m) return fail(json::redacted_message(m.error().message));
  return std::map<std::string, std::string, std::less<>>(m->begin(), m->end());
}

// The user's home as the legacy secrets file knew it.
fs::path legacy_secrets_path() {
  std::string home = env::read("HOME").value_or(".");
  if (home.empty()) home = ".";
  if (!home.ends_with('/')) home += '/';
  return fs::path(home + ".parvix/secrets.json");
}

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

std::string io_error_text(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return ec ? ec.message() : std::string("not a regular file");
  return "the file cannot be read";
}

// Runs an operation with every failure turned into an error value: locks are
// scoped, so nothing is left held and the store stays usable.
template <class F>
auto guarded(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return fail(fmt::format("Secret store error: {}", e.what()));
  }
}

}  // namespace

std::span<const std::string_view> secret_file_names() { return kSecretFiles; }

bool is_secret_file_name(std::string_view file_name) {
  for (auto f : kSecretFiles)
    if (f == file_name) return true;
  return false;
}

SecretStore::SecretStore(SecretAccess access, BackendChooser choose) : access_(access), choose_(std::move(choose)) {}

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend, SecretAccess access)
    : access_(access), backend_(std::move(backend)) {}

SecretBackend& SecretStore::backend() const {
  std::call_once(backend_once_, [&] {
    if (backend_) return;
    backend_ = choose_ ? choose_() : choose_platform_backend(access_);
    if (!backend_) backend_ = std::make_shared<FileSecretBackend>();
  });
  return *backend_;
}

std::string SecretStore::backend_name() const { return std::string(backend().name()); }

void SecretStore::set_load_error(std::optional<std::string> error) const {
  std::lock_guard lock(load_error_mutex_);
  load_error_ = std::move(error);
}

std::optional<std::string> SecretStore::load_error() const {
  std::lock_guard lock(load_error_mutex_);
  return load_error_;
}

CoreResult<SecretStore::Map> SecretStore::keychain_load_all() const {
  BackendResult<std::optional<std::string>> read = std::optional<std::string>{};
  try {
    read = backend().read(kSecretsAccount);
  } catch (const std::exception& e) {
    read = std::unexpected(BackendError{BackendError::Kind::Read, e.what()});
  }
  if (!read) return fail(backend_text(read.error()));
  if (!*read) return Map{};
  auto m = parse_map(**read);
  if (!m) return fail(fmt::format("Failed to parse keychain data: {}", m.error().message));
  return std::move(*m);
}

CoreResult<void> SecretStore::keychain_save_all(const Map& map) const {
  json::Ordered object = json::Ordered::object();
  for (const auto& [k, v] : map) {
    if (!unicode::is_valid_utf8(k) || !unicode::is_valid_utf8(v))
      return fail(fmt::format("Failed to serialize secrets: the value of `{}` is not valid UTF-8",
                              unicode::is_valid_utf8(k) ? k : std::string("?")));
    object[k] = v;
  }
  const std::string text = json::dump_compact(object);
  BackendResult<void> written;
  try {
    written = backend().write(kSecretsAccount, text);
  } catch (const std::exception& e) {
    written = std::unexpected(BackendError{BackendError::Kind::Write, e.what()});
  }
  if (!written) return fail(backend_text(written.error()));
  return {};
}

CoreResult<void> SecretStore::flush_to_keychain(const Map& map) const {
  if (auto e = load_error()) {
    std::string text = fmt::format(fmt::runtime(kRefusalText), *e);
    spdlog::warn("{}", text);
    return fail(std::move(text));
  }
  if (auto saved = keychain_save_all(map); !saved) {
    spdlog::warn("Failed to flush secrets to keychain: {}", saved.error().message);
    return saved;
  }
  return {};
}

SecretStore::Map SecretStore::initialize_cache() const {
  Map map;
  if (auto loaded = keychain_load_all(); loaded) {
    map = std::move(*loaded);
  } else {
    spdlog::warn("Failed to load from keychain, starting empty: {}", loaded.error().message);
    set_load_error(loaded.error().message);
  }
  std::vector<fs::path> to_delete;

  // A fallback file written while no Secret Service answered holds the newer
  // values: they join the item, and the file goes once the item is written.
  if (backend().name() != "file") {
    const fs::path fallback = FileSecretBackend::path();
    if (file_exists(fallback)) {
      auto text = files::read_file(fallback);
      auto parsed = text ? parse_map(*text) : fail(io_error_text(fallback));
      if (!parsed) {
        spdlog::warn("Secrets: the fallback secrets file {} does not read ({}); leaving it in place",
                     fallback.string(), parsed.error().message);
      } else {
        for (auto& [k, v] : *parsed) map.insert_or_assign(k, v);
        spdlog::info("Merged the fallback secrets file into the keychain cache count={}", parsed->size());
        to_delete.push_back(fallback);
      }
    }
  }

  // The legacy secrets file: values already in the item win.
  if (const fs::path legacy = legacy_secrets_path(); file_exists(legacy)) {
    spdlog::info("Found legacy secrets.json — migrating to OS keychain");
    if (auto text = files::read_file(legacy); !text) {
      spdlog::warn("Failed to read legacy secrets file: {}", io_error_text(legacy));
    } else {
      auto doc = json::parse(*text);
      std::optional<Map> members;
      std::string error;
      if (!doc) {
        error = json::redacted_message(doc.error().message);
      } else if (!doc->root.is_object() || !doc->root.contains("secrets")) {
        error = "missing field `secrets`";
      } else {
        auto m = json::read_value<std::map<std::string, std::string>>(doc->root["secrets"], json::Source::Text);
        if (!m) error = json::redacted_message(m.error().message);
        else members.emplace(m->begin(), m->end());
      }
      if (!members) {
        spdlog::warn("Failed to parse legacy secrets file: {}", error);
      } else {
        for (auto& [k, v] : *members) map.try_emplace(k, v);
        spdlog::info("Merged legacy secrets into cache count={}", members->size());
        to_delete.push_back(legacy);
      }
    }
  }

  // Token files of older releases, each into its key, byte for byte.
  const fs::path app_dir = config::get_app_data_dir();
  for (const auto& row : kLegacyTokenFiles) {
    const fs::path p = app_dir / std::string(row.file);
    if (!file_exists(p)) continue;
    auto text = files::read_file(p);
    if (!text) {
      spdlog::warn("Failed to read legacy token file {}: {}", row.file, io_error_text(p));
      continue;
    }
    if (!json::parse(*text)) continue;
    map.try_emplace(std::string(row.key), *text);
    spdlog::info("Staged {} for migration to OS keychain", row.file);
    to_delete.push_back(p);
  }

  if (!to_delete.empty()) {
    if (auto flushed = flush_to_keychain(map); flushed) {
      spdlog::info("Persisted all migrated secrets to OS keychain");
      for (const auto& p : to_delete) {
        std::error_code ec;
        if (fs::remove(p, ec); ec) spdlog::warn("Failed to delete legacy file {}: {}", p.string(), ec.message());
        else spdlog::info("Deleted legacy file {}", p.string());
      }
    } else {
      spdlog::warn(
          "Failed to persist migrated secrets to keychain — leaving legacy files in place for retry on next launch: {}",
          flushed.error().message);
    }
  }

  for (auto account : kOlderLayoutAccounts) {
    try {
      (void)backend().remove(account);
    } catch (const std::exception&) {
    }
  }
  return map;
}

void SecretStore::ensure_cache() const {
  if (cache_) return;
  std::lock_guard init(init_mutex_);
  if (initialized_) return;
  cache_ = initialize_cache();
  initialized_ = true;
}

CoreResult<SecretStore::Map> SecretStore::load_view() const {
  auto loaded = keychain_load_all();
  if (!loaded) {
    set_load_error(loaded.error().message);
    return std::unexpected(loaded.error());
  }
  set_load_error(std::nullopt);
  if (backend().name() != "file") {
    if (auto text = files::read_file(FileSecretBackend::path())) {
      if (auto parsed = parse_map(*text))
        for (auto& [k, v] : *parsed) loaded->insert_or_assign(k, v);
    }
  }
  return std::move(*loaded);
}

CoreResult<std::optional<std::string>> SecretStore::get_secret(std::string_view key) const {
  auto many = get_secrets(std::span<const std::string_view>(&key, 1));
  if (!many) return std::unexpected(many.error());
  auto it = many->find(key);
  if (it == many->end()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(it->second));
}

CoreResult<std::map<std::string, std::string, std::less<>>> SecretStore::get_secrets(
    std::span<const std::string_view> wanted) const {
  auto pick = [&](const Map& from) {
    Map out;
    for (auto k : wanted)
      if (auto it = from.find(k); it != from.end()) out.insert_or_assign(it->first, it->second);
    return out;
  };
  if (access_ == SecretAccess::ReadOnly) {
    return guarded([&]() -> CoreResult<Map> { return pick(PARVIX_TRY(load_view())); });
  }
  return guarded([&]() -> CoreResult<Map> {
    std::lock_guard lock(cache_mutex_);
    ensure_cache();
    return pick(*cache_);
  });
}

CoreResult<bool> SecretStore::secret_exists(std::string_view key) const {
  auto v = get_secret(key);
  if (!v) return std::unexpected(v.error());
  return v->has_value();
}

CoreResult<void> SecretStore::refuse_if_read_only(std::string_view what) const {
  if (access_ == SecretAccess::ReadOnly) return fail(fmt::format("{}: {}", what, kReadOnlyText));
  return {};
}

CoreResult<bool> SecretStore::stage_into(std::string_view key, std::string_view value, bool stage) {
  // Cache and staged-key locks are held by the caller.
  auto& cache = *cache_;
  std::optional<std::string> previous;
  if (auto it = cache.find(key); it != cache.end()) previous = it->second;
  cache.insert_or_assign(std::string(key), std::string(value));
  auto flushed = flush_to_keychain(cache);
  if (flushed) {
    staged_.clear();
    return false;
  }
  if (stage) {
    staged_.insert(std::string(key));
    return true;
  }
  if (previous) cache.insert_or_assign(std::string(key), std::move(*previous));
  else cache.erase(cache.find(key));
  return fail(fmt::format("Failed to save secret to OS keychain: {}", flushed.error().message));
}

CoreResult<void> SecretStore::store_secret(std::string_view key, std::string_view value) {
  PARVIX_TRY(refuse_if_read_only("Failed to save secret to OS keychain"));
  return guarded([&]() -> CoreResult<void> {
    std::lock_guard lock(cache_mutex_);
    ensure_cache();
    std::lock_guard staged(staged_mutex_);
    PARVIX_TRY(stage_into(key, value, false));
    spdlog::debug("Stored secret for key: {}", key);
    return {};
  });
}

CoreResult<bool> SecretStore::store_secret_staged(std::string_view key, std::string_view value) {
  PARVIX_TRY(refuse_if_read_only("Failed to save secret to OS keychain"));
  return guarded([&]() -> CoreResult<bool> {
    std::lock_guard lock(cache_mutex_);
    ensure_cache();
    bool stage = !load_error();
    if (stage) {
      auto v = env::read_normalized("PARVIX_SECRETS_STAGE_ON_WRITE_FAIL");
      if (v && (*v == "0" || *v == "false" || *v == "off")) stage = false;
    }
    std::lock_guard staged(staged_mutex_);
    bool was_staged = PARVIX_TRY(stage_into(key, value, stage));
    if (was_staged)
      spdlog::warn("Secret kept in memory until the keychain accepts writes key={} staged={}", key, staged_.size());
    else
      spdlog::debug("Stored secret for key: {}", key);
    return was_staged;
  });
}

CoreResult<void> SecretStore::delete_secret(std::string_view key) {
  PARVIX_TRY(refuse_if_read_only("Failed to delete secret from OS keychain"));
  return guarded([&]() -> CoreResult<void> {
    std::lock_guard lock(cache_mutex_);
    ensure_cache();
    auto& cache = *cache_;
    auto it = cache.find(key);
    if (it == cache.end()) return {};
    std::string removed = std::move(it->second);
    cache.erase(it);
    if (auto flushed = flush_to_keychain(cache); !flushed) {
      cache.insert_or_assign(std::string(key), std::move(removed));
      return fail(fmt::format("Failed to delete secret from OS keychain: {}", flushed.error().message));
    }
    std::lock_guard staged(staged_mutex_);
    staged_.clear();  // the item now holds every cached value
    spdlog::debug("Deleted secret for key: {}", key);
    return {};
  });
}

std::optional<std::string> SecretStore::last_load_error() const {
  if (access_ == SecretAccess::ReadWrite) {
    try {
      std::lock_guard lock(cache_mutex_);
      ensure_cache();
    } catch (const std::exception&) {
    }
  }
  return load_error();
}

CoreResult<void> SecretStore::flush_staged() {
  if (access_ == SecretAccess::ReadOnly) return {};
  return guarded([&]() -> CoreResult<void> {
    std::lock_guard lock(cache_mutex_);
    std::lock_guard staged(staged_mutex_);
    if (staged_.empty() || !cache_) return {};
    PARVIX_TRY(flush_to_keychain(*cache_));
    spdlog::info("Staged secrets persisted to the keychain keys={}", staged_.size());
    staged_.clear();
    return {};
  });
}

CoreResult<void> SecretStore::retry_load_from_keychain() {
  // The read happens before any lock: a slow or prompting back end holds no one up.
  auto loaded = keychain_load_all();
  if (!loaded) {
    spdlog::warn("retry_load_from_keychain: still failing: {}", loaded.error().message);
    set_load_error(loaded.error().message);
    return std::unexpected(loaded.error());
  }
  if (access_ == SecretAccess::ReadOnly) {
    set_load_error(std::nullopt);
    return {};
  }
  return guarded([&]() -> CoreResult<void> {
    std::lock_guard lock(cache_mutex_);
    std::lock_guard staged(staged_mutex_);
    Map map = std::move(*loaded);
    if (cache_)
      for (const auto& k : staged_)
        if (auto it = cache_->find(k); it != cache_->end()) map.insert_or_assign(k, it->second);
    cache_ = std::move(map);
    set_load_error(std::nullopt);
    spdlog::info("retry_load_from_keychain: cache reloaded from keychain");
    if (!staged_.empty() && keychain_save_all(*cache_)) {
      spdlog::info("Staged secrets persisted to the keychain keys={}", staged_.size());
      staged_.clear();
    }
    return {};
  });
}

std::vector<std::string> SecretStore::staged_keys() const {
  std::lock_guard staged(staged_mutex_);
  return {staged_.begin(), staged_.end()};
}

void SecretStore::flush_at_exit() {
  if (staged_keys().empty()) return;
  (void)flush_staged();
  if (auto left = staged_keys(); !left.empty())
    spdlog::warn("Secrets: staged secrets were never accepted by the keychain and are lost at exit keys={}",
                 fmt::join(left, ","));
}

CoreResult<std::optional<std::string>> SecretStore::read_item_text() const {
  try {
    auto read = backend().read(kSecretsAccount);
    if (!read) return fail(backend_text(read.error()));
    return std::move(*read);
  } catch (const std::exception& e) {
    return fail(fmt::format("Keychain read error: {}", e.what()));
  }
}

// ---------------------------------------------------------------------------
// The installed store.

namespace {

std::mutex& installed_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<SecretStore>& installed() {
  static std::shared_ptr<SecretStore> store;
  return store;
}

constexpr std::string_view kNoStore = "No secret store is available";

}  // namespace

std::shared_ptr<SecretStore> install_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(installed_mutex());
  set_secret_reader(store);
  return std::exchange(installed(), std::move(store));
}

std::shared_ptr<SecretStore> installed_secret_store() {
  std::lock_guard lock(installed_mutex());
  return installed();
}

std::shared_ptr<SecretStore> install_platform_secret_store(SecretAccess access) {
  auto store = std::make_shared<SecretStore>(access);
  install_secret_store(store);
  return store;
}

CoreResult<bool> secret_exists(std::string_view key) {
  auto s = installed_secret_store();
  if (!s) return false;
  return s->secret_exists(key);
}

CoreResult<void> store_secret(std::string_view key, std::string_view value) {
  auto s = installed_secret_store();
  if (!s) return fail(fmt::format("Failed to save secret to OS keychain: {}", kNoStore));
  return s->store_secret(key, value);
}

CoreResult<bool> store_secret_staged(std::string_view key, std::string_view value) {
  auto s = installed_secret_store();
  if (!s) return fail(fmt::format("Failed to save secret to OS keychain: {}", kNoStore));
  return s->store_secret_staged(key, value);
}

CoreResult<void> delete_secret(std::string_view key) {
  auto s = installed_secret_store();
  if (!s) return fail(fmt::format("Failed to delete secret from OS keychain: {}", kNoStore));
  return s->delete_secret(key);
}

std::optional<std::string> last_load_error() {
  auto s = installed_secret_store();
  if (!s) return std::nullopt;
  return s->last_load_error();
}

CoreResult<void> flush_staged() {
  auto s = installed_secret_store();
  if (!s) return {};
  return s->flush_staged();
}

CoreResult<void> retry_load_from_keychain() {
  auto s = installed_secret_store();
  if (!s) return fail(std::string(kNoStore));
  return s->retry_load_from_keychain();
}

}  // namespace parvix::core::secrets
