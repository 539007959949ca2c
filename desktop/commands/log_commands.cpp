// The log files view for support, and hiding the tag prompt window.
#include <future>
#include <memory>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/log_commands.hpp"

namespace parvix::desktop::commands {

CommandResult<log_files::LogFilesView> daemon_read_log_files() {
  return log_files::read_log_files(log_files::get_daemon_log_path());
}

CommandResult<void> hide_tag_prompt_window(AppHandle& app) {
  // Windows live on the main loop; a missing window is already hidden, and a
  // program without windows has nothing to wait for.
  if (!app.windows()) return {};
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  app.run_on_main([&app, done] {
    if (WindowHost* host = app.windows()) host->hide("tag-prompt");
    done->set_value();
  });
  finished.wait();
  return {};
}

extern const CommandDescriptor cmd_daemon_read_log_files =
    command<&daemon_read_log_files>("daemon_read_log_files", ExecutionKind::Async, {});
extern const CommandDescriptor cmd_hide_tag_prompt_window =
    command<&hide_tag_prompt_window>("hide_tag_prompt_window", ExecutionKind::Async, {"app"});

}  // namespace parvix::desktop::commands
