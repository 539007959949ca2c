#pragma once
// How parvix-ui lives in the menu bar: hiding the main window, the confirmed
// quit, exit requests and what runs as the event loop ends, the menu and
// window listeners, and the local-model runtime's window-visibility flag.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/desktop/app_handle.hpp"

namespace parvix::desktop {

namespace llama_cpp_ipc {
// Whether the program's window is hidden; the local-model runtime picks its
// sidecar profile and idle time-out from it. Logs only when it changes.
void set_window_hidden(bool hidden);
bool window_hidden();
// A llama-server sidecar this process started.
void track_sidecar(int pid);
// Stops every tracked sidecar unless PARVIX_LLAMA_EXIT_KILL (trimmed) is "0";
// returns how many were stopped.
std::size_t stop_sidecars_for_exit(std::string_view trigger);
}  // namespace llama_cpp_ipc

// Stops the sidecars when the application's resources are disposed of.
struct SidecarExitGuard {
  SidecarExitGuard() = default;
  SidecarExitGuard(const SidecarExitGuard&) = delete;
  SidecarExitGuard& operator=(const SidecarExitGuard&) = delete;
  ~SidecarExitGuard() { llama_cpp_ipc::stop_sidecars_for_exit("cleanup_before_exit"); }
};

// The exit code with which the program asks to be started again.
inline constexpr int kRestartExitCode = 2147483647;

inline constexpr std::string_view kQuitTitle = "Quit Parvix and stop background sync?";
inline constexpr std::string_view kQuitConfirmLabel = "Quit Parvix";
inline constexpr std::string_view kKeepRunningLabel = "Keep Running";
// The quit dialog's two paragraphs.
std::string quit_message();

// Managed state: how the program ends its loop and asks its quit question.
struct Lifecycle {
  // Ends the event loop with the code; called on the main loop.
  std::function<void(int code)> quit_loop;
  // Shows the quit question without blocking; the answer (confirmed or not)
  // arrives on the main loop.
  std::function<void(std::function<void(bool confirmed)>)> ask_quit;
  // A tray icon exists, so a hidden window can be brought back.
  std::atomic<bool> tray_present{false};
};

// Hides "main" (minimises it when there is no tray to bring it back from) and
// records that the window is hidden. Main loop.
void hide_main_window_to_tray(AppHandle& app);
// Asks the quit question; confirmed ends the program with 0, anything else
// hides the window. Main loop; returns at once.
void confirm_and_quit(AppHandle& app);
// Logs "App exit requested" and ends the loop (a restart when the code is
// kRestartExitCode).
void request_exit(AppHandle& app, std::optional<int> code);
// The event loop is ending: logs "App exiting" and stops the sidecars.
void on_app_exiting(std::string_view trigger);

// The application menu's listener.
void on_menu_item(AppHandle& app, std::string_view id);
// A window asked to close: it is hidden and stays. With no tray, closing the
// main window quits instead.
void on_window_close_requested(AppHandle& app, const std::string& label);
void on_window_focused(const std::string& label);

}  // namespace parvix::desktop
