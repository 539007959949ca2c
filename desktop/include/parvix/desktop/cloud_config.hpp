#pragma once
// The cloud settings file cloud_sync_config.json, the application's cloud API
// addresses in parvix_config.json, and the resolvers that pick a base URL by
// the environment mode.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::desktop {

namespace json = core::json;

enum class AuthProvider { Google, Office365 };

}  // namespace parvix::desktop

template <>
struct parvix::core::json::EnumTable<parvix::desktop::AuthProvider> {
  static constexpr std::string_view name = "AuthProvider";
  static constexpr std::array<EnumEntry<parvix::desktop::AuthProvider>, 2> entries{
      {{parvix::desktop::AuthProvider::Google, "google", "Google", {}},
       {parvix::desktop::AuthProvider::Office365, "office365", "Office365", {}}}};
};

namespace parvix::desktop {

struct CloudConfig {
  std::optional<std::string> backend_url;
  std::optional<std::string> platform_url;
  std::string env_mode = "prod";
  AuthProvider auth_provider = AuthProvider::Google;
  std::uint64_t sync_interval_secs = 300;
  bool enabled = false;
  std::vector<std::string> client_frontiers;

  // The record used when there is no usable file: platform_url follows
  // JORV_PLATFORM_API_URL when that is set.
  static CloudConfig defaults();

  static constexpr std::string_view json_name = "CloudConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const CloudConfig&) const = default;
};

namespace cloud_sync_config {

std::filesystem::path cloud_config_path();
// Never fails: a missing, unreadable or unparsable file gives the defaults.
CloudConfig load_cloud_config();
// Replaces the whole file in one step.
std::expected<void, std::string> save_cloud_config(const CloudConfig& config);

// Trims, drops trailing "/", then rewrites the first "://ops." and the first
// "://console." to "://api.".
std::string normalize_api_base_url(std::string_view url);
// The back-end API base URL for the record's environment mode.
std::string resolve_backend_api_url(const CloudConfig& config);

}  // namespace cloud_sync_config

namespace cloud_sync_auth {
// The platform API base URL for an environment mode.
std::string get_platform_api_url(std::string_view env_mode);
}  // namespace cloud_sync_auth

// The application's two cloud API addresses, kept in parvix_config.json.
namespace api_config {

struct AppConfig {
  std::string api_base_url;
  std::string dev_api_base_url;

  static constexpr std::string_view json_name = "AppConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
};

std::string default_api_base_url();
std::string default_dev_api_base_url();
// Never fails; creates the file with the defaults when it is missing and
// repairs a blank or legacy production address.
AppConfig load_app_config();
std::expected<void, std::string> save_app_config(const AppConfig& config);

}  // namespace api_config

}  // namespace parvix::desktop
