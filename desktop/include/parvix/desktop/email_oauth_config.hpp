#pragma once
// The OAuth client registrations of the Google and Office 365 sign-ins, kept
// in email_oauth_config.json of the application data folder: the record, the
// load that fills in the built-in values and moves retired ones at every read,
// and the getters every sign-in and token refresh takes its client from.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::desktop {

namespace json = core::json;

inline constexpr std::string_view kEmailOAuthConfigFile = "email_oauth_config.json";

// Two registrations per provider: the mail one and the connect one.
struct EmailOAuthConfig {
  std::optional<std::string> google_client_id;
  std::optional<std::string> google_client_secret;
  std::optional<std::string> office365_client_id;
  std::optional<std::string> office365_client_secret;
  std::optional<std::string> google_connect_client_id;
  std::optional<std::string> google_connect_client_secret;
  std::optional<std::string> office365_connect_client_id;
  std::optional<std::string> office365_connect_client_secret;

  static constexpr std::string_view json_name = "EmailOAuthConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const EmailOAuthConfig&) const = default;
};

// The product's own registrations: settings of the build (client secrets are
// never part of the source tree; an empty one is absent). Tests put in their own.
struct EmailOAuthBuiltins {
  std::string google_client_id;
  std::optional<std::string> google_client_secret;
  std::string google_connect_client_id;
  std::optional<std::string> google_connect_client_secret;
  std::string google_retired_client_id_1;
  std::string google_retired_client_id_2;
  std::string office365_client_id;
  std::string office365_connect_client_id;
  // A Google secret containing it counts as unset for the sign-in getter; an
  // empty marker matches nothing.
  std::string google_legacy_secret_marker;
};

// The values in force: the build's, unless a test replaced them.
EmailOAuthBuiltins email_oauth_builtins();
// Replaces the build's values (none puts them back); for tests.
void override_email_oauth_builtins(std::optional<EmailOAuthBuiltins> builtins);

// The file's path; creates the application data folder first (a failure is ignored).
std::filesystem::path get_email_oauth_config_path();

// The record: the built-in values when the file is missing or does not read
// (written then), else the file's values with retired and blank ones
// replaced (written back when anything changed). Never fails.
EmailOAuthConfig load_email_oauth_config();

// Writes the record as it is, replacing the file (atomically, owner-only).
// The operating system's text on failure.
std::expected<void, std::string> save_email_oauth_config(const EmailOAuthConfig& config);

// The file's text: the eight keys in order, two-space indent, null for absent,
// no trailing newline.
std::string email_oauth_config_text(const EmailOAuthConfig& config);

// The getters (see the table of the connect and device variants in the source).
std::string get_google_client_id();
std::optional<std::string> get_google_client_secret();
std::string get_office365_client_id();
std::string get_google_device_client_id();
std::optional<std::string> get_google_device_client_secret();
std::string get_office365_device_client_id();

}  // namespace parvix::desktop
