#pragma once
// Bodies of the settings commands, callable directly by tests and by other
// commands of the program.
#include <filesystem>
#include <optional>
#include <string>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/settings_files.hpp"

namespace parvix::desktop::commands {

// The classic Outlook data folder below the home folder, as its Mac layout has it.
std::filesystem::path classic_outlook_data_dir();

CommandResult<std::string> get_db_path();
CommandResult<void> set_db_path(const std::string& path);
CommandResult<std::string> get_attachment_storage_path();
CommandResult<void> set_attachment_storage_path(const std::string& path);
CommandResult<std::optional<std::string>> get_active_email_source();
CommandResult<void> set_active_email_source(const std::optional<std::string>& source);
CommandResult<settings::ClassicOutlookStatus> check_classic_outlook();
CommandResult<settings::ClassicOutlookStatus> connect_classic_outlook();
CommandResult<void> disconnect_classic_outlook();
CommandResult<std::optional<std::string>> get_classic_outlook_data_file_path();
CommandResult<void> set_classic_outlook_data_file_path(const std::optional<std::string>& path);
CommandResult<std::string> greet(const std::string& name);

}  // namespace parvix::desktop::commands
