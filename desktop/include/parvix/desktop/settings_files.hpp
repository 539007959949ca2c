#pragma once
// The desktop program's own small settings files in the application data
// folder: database location, attachment folder, active mail source and the
// classic Outlook status. Read afresh on every use, never cached.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::desktop::settings {

namespace json = core::json;

inline constexpr std::string_view kDbConfigFile = "db_config.json";
inline constexpr std::string_view kAttachmentStorageFile = "attachment_storage.json";
inline constexpr std::string_view kEmailSourceFile = "email_source.json";
inline constexpr std::string_view kClassicOutlookStatusFile = "classic_outlook_status.json";

struct DatabaseConfig {
  std::string path;

  static constexpr std::string_view json_name = "DatabaseConfig";
  void read_json(json::ObjectReader& r) { r.required("path", path); }
  void write_json(json::ObjectWriter& w) const { w.field("path", path); }
};

struct AttachmentStorageConfig {
  std::string path;

  static constexpr std::string_view json_name = "AttachmentStorageConfig";
  void read_json(json::ObjectReader& r) { r.required("path", path); }
  void write_json(json::ObjectWriter& w) const { w.field("path", path); }
};

struct StoredEmailSource {
  std::optional<std::string> source;

  static constexpr std::string_view json_name = "StoredEmailSource";
  void read_json(json::ObjectReader& r) { r.optional("source", source); }
  void write_json(json::ObjectWriter& w) const { w.field("source", source); }
};

struct ClassicOutlookStatus {
  bool available = false;
  bool connected = false;
  std::optional<std::string> profile_name;
  std::optional<std::string> data_file_path;
  std::optional<std::string> error;

  static constexpr std::string_view json_name = "ClassicOutlookStatus";
  void read_json(json::ObjectReader& r) {
    r.required("available", available)
        .required("connected", connected)
        .optional("profile_name", profile_name)
        .optional("data_file_path", data_file_path)
        .optional("error", error);
  }
  void write_json(json::ObjectWriter& w) const {
    w.field("available", available)
        .field("connected", connected)
        .field("profile_name", profile_name)
        .field("data_file_path", data_file_path)
        .field("error", error);
  }
  bool operator==(const ClassicOutlookStatus&) const = default;
};

// The home folder: HOME, or "." when it is unset or not valid UTF-8.
std::filesystem::path home_dir();

// The defaults when a file gives none. The database default honours
// PARVIX_DB_PATH unless it is empty.
DatabaseConfig default_db_config();
AttachmentStorageConfig default_attachment_storage_config();

// Each creates the application data folder (ignoring failure) and returns the
// file's full path.
std::filesystem::path get_db_config_path();
std::filesystem::path get_attachment_storage_config_path();
std::filesystem::path get_email_source_path();
std::filesystem::path get_classic_outlook_status_path();

// The database argument of a daemon this program starts: one argument of its
// own, handed to the process directly and never through a shell.
inline std::string daemon_db_path_argument(const DatabaseConfig& config) { return "--db-path=" + config.path; }

// Loaders never fail: a missing, unreadable or malformed file gives the
// default (or none).
DatabaseConfig load_db_config();
AttachmentStorageConfig load_attachment_storage_config();
std::optional<std::string> load_email_source();
std::optional<ClassicOutlookStatus> load_classic_outlook_status();

// Savers replace the file in one step; the error is a text for the window.
using SaveResult = std::expected<void, std::string>;
SaveResult save_db_config(const DatabaseConfig& config);
SaveResult save_attachment_storage_config(const AttachmentStorageConfig& config);
SaveResult save_email_source(const std::optional<std::string>& source);
SaveResult save_classic_outlook_status(const ClassicOutlookStatus& status);

// The file text: two-space indentation, no final new line.
template <class T>
std::string settings_text(const T& record) {
  return json::to_pretty(record);
}

}  // namespace parvix::desktop::settings
