// cloud_sync_config.json and parvix_config.json, and the cloud URL resolvers.
#include "parvix/desktop/cloud_config.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"


namespace parvix::desktop {

namespace fs = std::filesystem;

namespace {

bool has_metadata(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

std::string strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

enum class Mode { Dev, Local, Prod };

Mode mode_of(std::string_view env_mode) {
  auto m = core::unicode::ascii_lower(core::unicode::trim(env_mode));
  if (m == "dev") return Mode::Dev;
  if (m == "local") return Mode::Local;
  return Mode::Prod;
}

// Creates the folder, serialises and replaces the file, with the texts the
// window shows for each failing step.
template <class T>
std::expected<void, std::string> save_settings(const fs::path& path, const T& record) {
  if (auto dir = core::files::create_private_dirs(path.parent_path()); !dir)
    return std::unexpected("Failed to create config directory: " + dir.error().cause);
  std::string text;
  try {
    text = json::to_pretty(record);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to serialize config: ") + e.what());
  }
  if (auto w = core::files::write_file_atomic(path, text); !w)
    return std::unexpected("Failed to write config file: " + w.error().cause);
  return {};
}

}  // namespace

CloudConfig CloudConfig::defaults() {
  CloudConfig c;
  c.platform_url = core::env::read("JORV_PLATFORM_API_URL");
  return c;
}

void CloudConfig::read_json(json::ObjectReader& r) {
  r.optional("backend_url", backend_url)
      .optional("platform_url", platform_url)
      .defaulted("env_mode", env_mode)
      .defaulted("auth_provider", auth_provider)
      .defaulted("sync_interval_secs", sync_interval_secs)
      .defaulted("enabled", enabled)
      .defaulted("client_frontiers", client_frontiers);
}

void CloudConfig::write_json(json::ObjectWriter& w) const {
  w.field("backend_url", backend_url)
      .field("platform_url", platform_url)
      .field("env_mode", env_mode)
      .field("auth_provider", auth_provider)
      .field("sync_interval_secs", sync_interval_secs)
      .field("enabled", enabled)
      .field("client_frontiers", client_frontiers);
}

namespace cloud_sync_config {

fs::path cloud_config_path() { return core::config::get_app_data_dir() / "cloud_sync_config.json"; }

CloudConfig load_cloud_config() {
  const fs::path path = cloud_config_path();
  if (!has_metadata(path)) {
    spdlog::debug("Cloud config file not found, using defaults");
    return CloudConfig::defaults();
  }
  auto text = core::files::read_file(path);
  if (!text || !core::unicode::is_valid_utf8(*text)) {
    spdlog::warn("Failed to read cloud config file, using defaults e={}",
                 text ? "stream did not contain valid UTF-8" : "the file could not be read");
    return CloudConfig::defaults();
  }
  auto config = json::from_text<CloudConfig>(*text);
  if (!config) {
    spdlog::warn("Failed to parse cloud config, using defaults e={}", json::redacted_message(config.error().message));
    return CloudConfig::defaults();
  }
  spdlog::debug("Loaded cloud config from {}", path.string());
  return std::move(*config);
}

std::expected<void, std::string> save_cloud_config(const CloudConfig& config) {
  const fs::path path = cloud_config_path();
  PARVIX_TRY(save_settings(path, config));
  spdlog::debug("Saved cloud config to {}", path.string());
  return {};
}

std::string normalize_api_base_url(std::string_view url) {
  std::string out = strip_trailing_slashes(core::unicode::trim(url));
  for (std::string_view from : {"://ops.", "://console."})
    if (auto at = out.find(from); at != std::string::npos) out.replace(at, from.size(), "://api.");
  return out;
}

std::string resolve_backend_api_url(const CloudConfig& config) {
  switch (mode_of(config.env_mode)) {
    case Mode::Dev:
      return normalize_api_base_url(api_config::load_app_config().dev_api_base_url);
    case Mode::Local:
      return normalize_api_base_url(core::env::read("PARVIX_LOCAL_API_BASE_URL").value_or("http://127.0.0.1:8080"));
    case Mode::Prod:
      break;
  }
  return normalize_api_base_url(api_config::load_app_config().api_base_url);
}

}  // namespace cloud_sync_config

namespace cloud_sync_auth {

std::string get_platform_api_url(std::string_view env_mode) {
  const Mode mode = mode_of(env_mode);
  if (mode == Mode::Local) {
    auto url = core::env::read("PARVIX_LOCAL_PLATFORM_URL");
    if (!url) url = core::env::read("PARVIX_LOCAL_API_BASE_URL");
    return strip_trailing_slashes(url.value_or("http://127.0.0.1:8080"));
  }
  if (auto url = core::env::read("JORV_PLATFORM_API_URL")) return cloud_sync_config::normalize_api_base_url(*url);
  auto app = api_config::load_app_config();
  return cloud_sync_config::normalize_api_base_url(mode == Mode::Dev ? app.dev_api_base_url : app.api_base_url);
}

}  // namespace cloud_sync_auth

namespace api_config {

namespace {
fs::path app_config_path() { return core::config::get_app_data_dir() / "parvix_config.json"; }
}  // namespace

void AppConfig::read_json(json::ObjectReader& r) {
  r.defaulted("api_base_url", api_base_url).defaulted("dev_api_base_url", dev_api_base_url);
}

void AppConfig::write_json(json::ObjectWriter& w) const {
  w.field("api_base_url", api_base_url).field("dev_api_base_url", dev_api_base_url);
}

std::string default_api_base_url() { return std::string(core::platform_token::kProductionApiBaseUrl); }
std::string default_dev_api_base_url() { return std::string(core::platform_token::kDevelopmentApiBaseUrl); }

AppConfig load_app_config() {
  const fs::path path = app_config_path();
  const AppConfig defaults{default_api_base_url(), default_dev_api_base_url()};
  if (!has_metadata(path)) {
    spdlog::debug("App config file not found, creating with defaults at \"{}\"", path.string());
    (void)save_app_config(defaults);
    return defaults;
  }
  auto text = core::files::read_file(path);
  if (!text || !core::unicode::is_valid_utf8(*text)) {
    spdlog::warn("Failed to read app config file, using defaults e={}", "the file could not be read as UTF-8 text");
    return defaults;
  }
  AppConfig config = defaults;
  auto doc = json::parse(*text);
  std::optional<core::CoreError> failure;
  if (!doc) failure = doc.error();
  else {
    json::ReadContext ctx{&doc->duplicates, json::Source::Text};
    json::ObjectReader r(doc->root, ctx, AppConfig::json_name);
    if (r.ok()) config.read_json(r);
    r.finish();
    failure = r.take_error();
  }
  if (failure) {
    spdlog::warn("Failed to parse app config, using defaults e={}", json::redacted_message(failure->message));
    return defaults;
  }
  bool changed = false;
  const std::string prod = strip_trailing_slashes(core::unicode::trim(config.api_base_url));
  if (prod.empty() || prod == default_dev_api_base_url()) {
    spdlog::warn("migrating legacy prod api_base_url to real prod host previous={} new={}", config.api_base_url,
                 default_api_base_url());
    config.api_base_url = default_api_base_url();
    changed = true;
  }
  if (core::unicode::trim(config.dev_api_base_url).empty()) {
    config.dev_api_base_url = default_dev_api_base_url();
    changed = true;
  }
  if (changed) (void)save_app_config(config);
  spdlog::debug("loaded app config prod={} dev={}", config.api_base_url, config.dev_api_base_url);
  return config;
}

std::expected<void, std::string> save_app_config(const AppConfig& config) {
  return save_settings(app_config_path(), config);
}

}  // namespace api_config

}  // namespace parvix::desktop
