// The window's commands over the desktop settings files: database location,
// attachment folder, active mail source and classic Outlook; and the greeting.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/settings_commands.hpp"
#include "parvix/desktop/settings_files.hpp"

namespace parvix::desktop::commands {

namespace fs = std::filesystem;
using settings::ClassicOutlookStatus;

namespace {

// A location that later reaches the daemon's command line and the file
// system must name one place whatever the working folder is.
CommandResult<void> check_absolute(const std::string& path, std::string_view what) {
  if (path.empty() || path.find('\0') != std::string::npos || !fs::path(path).is_absolute())
    return command_error(fmt::format("The {} must be an absolute path", what));
  return {};
}

// "Exists" here means its metadata can be read.
bool has_metadata(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

fs::path classic_outlook_data_dir() {
  return settings::home_dir() / "Library" / "Group Containers" / "UBF8T346G9.Office" / "Outlook";
}

CommandResult<std::string> get_db_path() { return settings::load_db_config().path; }

CommandResult<void> set_db_path(const std::string& path) {
  PARVIX_TRY(check_absolute(path, "database path"));
  return settings::save_db_config({path});
}

CommandResult<std::string> get_attachment_storage_path() { return settings::load_attachment_storage_config().path; }

CommandResult<void> set_attachment_storage_path(const std::string& path) {
  PARVIX_TRY(check_absolute(path, "attachment folder"));
  return settings::save_attachment_storage_config({path});
}

CommandResult<std::optional<std::string>> get_active_email_source() { return settings::load_email_source(); }

CommandResult<void> set_active_email_source(const std::optional<std::string>& source) {
  return settings::save_email_source(source);
}

// The classic Outlook application exists only on the Mac: here it is never
// installed, and a stored status does not change that.
CommandResult<ClassicOutlookStatus> check_classic_outlook() {
  ClassicOutlookStatus status;
  status.error = "Classic Outlook app not found";
  return status;
}

CommandResult<ClassicOutlookStatus> connect_classic_outlook() {
  const fs::path data_dir = classic_outlook_data_dir();
  ClassicOutlookStatus status;
  status.available = true;
  if (!has_metadata(data_dir)) {
    status.error = "Outlook data not found. Please open Outlook first.";
    return status;
  }
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "Outlook 15 Profiles", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec) || kind_ec) continue;
    status.profile_name = it->path().filename().string();
    break;
  }
  status.connected = true;
  if (auto saved = settings::save_classic_outlook_status(status); !saved) {
    // Not recorded means not connected: the next check must not disagree.
    ClassicOutlookStatus failed;
    failed.available = true;
    failed.error = "Could not save the classic Outlook connection: " + saved.error();
    return failed;
  }
  return status;
}

CommandResult<void> disconnect_classic_outlook() {
  ClassicOutlookStatus status;
  status.available = true;
  PARVIX_TRY(settings::save_classic_outlook_status(status));
  if (settings::load_email_source() == std::optional<std::string>("classic_outlook"))
    (void)settings::save_email_source(std::nullopt);
  return {};
}

CommandResult<std::optional<std::string>> get_classic_outlook_data_file_path() {
  auto stored = settings::load_classic_outlook_status();
  return stored ? stored->data_file_path : std::nullopt;
}

CommandResult<void> set_classic_outlook_data_file_path(const std::optional<std::string>&) {
  return command_error("Outlook data file path is only supported on Windows");
}

CommandResult<std::string> greet(const std::string& name) {
  return fmt::format("Hello, {}, and welcome to Parvix!", name);
}

extern const CommandDescriptor cmd_get_db_path = command<&get_db_path>("get_db_path", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_set_db_path = command<&set_db_path>("set_db_path", ExecutionKind::Sync, {"path"});
extern const CommandDescriptor cmd_get_attachment_storage_path =
    command<&get_attachment_storage_path>("get_attachment_storage_path", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_set_attachment_storage_path =
    command<&set_attachment_storage_path>("set_attachment_storage_path", ExecutionKind::Sync, {"path"});
extern const CommandDescriptor cmd_get_active_email_source =
    command<&get_active_email_source>("get_active_email_source", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_set_active_email_source =
    command<&set_active_email_source>("set_active_email_source", ExecutionKind::Sync, {"source"});
extern const CommandDescriptor cmd_check_classic_outlook =
    command<&check_classic_outlook>("check_classic_outlook", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_connect_classic_outlook =
    command<&connect_classic_outlook>("connect_classic_outlook", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_disconnect_classic_outlook =
    command<&disconnect_classic_outlook>("disconnect_classic_outlook", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_get_classic_outlook_data_file_path =
    command<&get_classic_outlook_data_file_path>("get_classic_outlook_data_file_path", ExecutionKind::Sync, {});
extern const CommandDescriptor cmd_set_classic_outlook_data_file_path =
    command<&set_classic_outlook_data_file_path>("set_classic_outlook_data_file_path", ExecutionKind::Sync, {"path"});
extern const CommandDescriptor cmd_greet = command<&greet>("greet", ExecutionKind::Sync, {"name"});

}  // namespace parvix::desktop::commands
