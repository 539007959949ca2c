#pragma once
// Bodies of the log file and tag prompt window commands.
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/log_files.hpp"

namespace parvix::desktop::commands {

CommandResult<log_files::LogFilesView> daemon_read_log_files();
CommandResult<void> hide_tag_prompt_window(AppHandle& app);

}  // namespace parvix::desktop::commands
