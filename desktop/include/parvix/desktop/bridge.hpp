#pragma once
// The one entry of every call from a page, whatever the transport: program
// commands go to the command handler, built-in commands ("plugin:…") to the
// plug-in table under the permission check.
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/permissions.hpp"

namespace parvix::desktop {

// The command handler: true when the invocation was handed to the command's
// glue (which answers it), false when no registered name matches.
bool handle_command(CommandInvocation&& inv);

std::string command_not_found_text(std::string_view name);

// Services of the built-in commands that reach outside the program; each can
// be replaced, so tests capture what would be opened or shown.
struct PluginServices {
  // Opens a URL or a folder with the desktop's opener (xdg-open, no shell).
  std::function<CommandResult<void>(const std::string& target)> open;
  // Shows a desktop notification.
  std::function<CommandResult<void>(const std::string& title, const std::string& body)> notify;
  // Restarts the program in place.
  std::function<void()> restart;
  // Dialogs; empty while the program runs without windows.
  std::function<void(CommandInvocation&&)> dialog_message;
  std::function<void(CommandInvocation&&)> dialog_open;
  std::function<void(CommandInvocation&&)> dialog_save;
};

PluginServices default_plugin_services();

class Bridge {
 public:
  Bridge(AppHandle& app, PluginServices services);

  // Called on the main loop's thread. Answers every invocation exactly once.
  void invoke(CommandInvocation&& inv, PageOrigin origin);

  AppHandle& app() { return app_; }
  // Dialogs become available once the program has windows (main loop only).
  void set_dialogs(std::function<void(CommandInvocation&&)> message, std::function<void(CommandInvocation&&)> open,
                   std::function<void(CommandInvocation&&)> save);
  // The deep links the program was opened with, for "plugin:deep-link|get_current".
  void set_current_deep_links(std::vector<std::string> urls);

 private:
  using Handler = std::function<void(CommandInvocation&)>;
  void call_builtin(CommandInvocation&& inv);
  void add(std::string_view module_command, Handler h);

  AppHandle& app_;
  PluginServices services_;
  std::map<std::string, Handler, std::less<>> builtins_;
  std::mutex deep_links_mu_;
  std::vector<std::string> deep_links_;
};

}  // namespace parvix::desktop
