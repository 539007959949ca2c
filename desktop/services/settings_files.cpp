// Reading and writing the desktop program's small settings files.
#include "parvix/desktop/settings_files.hpp"

#include <sys/stat.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::desktop::settings {

namespace fs = std::filesystem;

namespace {

fs::path settings_path(std::string_view name) {
  fs::path dir = core::config::get_app_data_dir();
  (void)core::files::create_private_dirs(dir);  // a failure shows at the read or write
  return dir / std::string(name);
}

// The file's text when something readable is there, else none.
std::optional<std::string> read_text(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto text = core::files::read_file(path);
  if (!text || !core::unicode::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

template <class T>
std::optional<T> read_record(const fs::path& path, std::optional<std::string>* text_out = nullptr) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  auto record = json::from_text<T>(*text);
  if (text_out) *text_out = std::move(text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
SaveResult write_record(const fs::path& path, const T& record) {
  auto written = core::files::write_file_atomic(path, settings_text(record));
  if (!written) return std::unexpected(written.error().message);
  return {};
}

}  // namespace

fs::path home_dir() {
  auto home = core::env::read("HOME");
  return home ? fs::path(*home) : fs::path(".");
}

DatabaseConfig default_db_config() {
  // An empty PARVIX_DB_PATH would name no file at all: it counts as unset.
  if (auto env = core::env::read("PARVIX_DB_PATH"); env && !env->empty()) return {*env};
  return {(home_dir() / "Documents" / "parvix.db").string()};
}

AttachmentStorageConfig default_attachment_storage_config() {
  return {(home_dir() / "Documents" / "parvix" / "documents").string()};
}

fs::path get_db_config_path() { return settings_path(kDbConfigFile); }
fs::path get_attachment_storage_config_path() { return settings_path(kAttachmentStorageFile); }
fs::path get_email_source_path() { return settings_path(kEmailSourceFile); }
fs::path get_classic_outlook_status_path() { return settings_path(kClassicOutlookStatusFile); }

DatabaseConfig load_db_config() {
  const fs::path path = get_db_config_path();
  std::optional<std::string> text;
  if (auto stored = read_record<DatabaseConfig>(path, &text)) return std::move(*stored);
  // A damaged file is kept beside it, so the user can still find the
  // database it named once the default takes over.
  if (text && !text->empty()) (void)core::files::keep_unreadable_copy(path, *text, core::system_clock().unix_seconds());
  return default_db_config();
}

AttachmentStorageConfig load_attachment_storage_config() {
  if (auto stored = read_record<AttachmentStorageConfig>(get_attachment_storage_config_path())) return std::move(*stored);
  return default_attachment_storage_config();
}

std::optional<std::string> load_email_source() {
  auto stored = read_record<StoredEmailSource>(get_email_source_path());
  return stored ? stored->source : std::nullopt;
}

std::optional<ClassicOutlookStatus> load_classic_outlook_status() {
  return read_record<ClassicOutlookStatus>(get_classic_outlook_status_path());
}

SaveResult save_db_config(const DatabaseConfig& config) { return write_record(get_db_config_path(), config); }

SaveResult save_attachment_storage_config(const AttachmentStorageConfig& config) {
  return write_record(get_attachment_storage_config_path(), config);
}

SaveResult save_email_source(const std::optional<std::string>& source) {
  return write_record(get_email_source_path(), StoredEmailSource{source});
}

SaveResult save_classic_outlook_status(const ClassicOutlookStatus& status) {
  return write_record(get_classic_outlook_status_path(), status);
}

}  // namespace parvix::desktop::settings
