// Hiding to the menu bar, the confirmed quit, exit requests and the window and
// menu listeners of parvix-ui.
#include "parvix/desktop/lifecycle.hpp"

#include <signal.h>

#include <mutex>
#include <vector>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::desktop {

namespace llama_cpp_ipc {

namespace {
std::atomic<bool> g_window_hidden{false};
std::mutex g_sidecars_mu;
std::vector<int> g_sidecars;
}  // namespace

void set_window_hidden(bool hidden) {
  if (g_window_hidden.exchange(hidden) == hidden) return;
  spdlog::info(
      "llama_cpp: window visibility changed; next sidecar (re)spawn will use the adjusted profile, and the idle "
      "watchdog tightens its TTL while hidden window_hidden={}",
      hidden);
}

bool window_hidden() { return g_window_hidden.load(); }

void track_sidecar(int pid) {
  std::lock_guard lock(g_sidecars_mu);
  g_sidecars.push_back(pid);
}

std::size_t stop_sidecars_for_exit(std::string_view trigger) {
  if (auto v = core::env::read("PARVIX_LLAMA_EXIT_KILL"); v && core::unicode::trim(*v) == "0") return 0;
  std::vector<int> pids;
  {
    std::lock_guard lock(g_sidecars_mu);
    pids.swap(g_sidecars);
  }
  std::size_t killed = 0;
  for (int pid : pids)
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ++killed;
  if (killed > 0)
    spdlog::info("llama_cpp: app exiting — stopped the llama-server sidecar killed={} trigger={}", killed, trigger);
  return killed;
}

}  // namespace llama_cpp_ipc

std::string quit_message() {
  return "Email processing, connector imports and deal analysis all stop when Parvix quits.\n\n"
         "Choose Keep Running to close the window instead — Parvix keeps working from the menu bar.";
}

namespace {

bool has_tray(AppHandle& app) {
  auto life = app.states().get<Lifecycle>();
  return life && life->tray_present.load();
}

}  // namespace

void hide_main_window_to_tray(AppHandle& app) {
  if (WindowHost* host = app.windows()) {
    // Without a tray a hidden window could not be brought back.
    if (has_tray(app)) host->hide("main");
    else host->minimize("main");
  }
  llama_cpp_ipc::set_window_hidden(true);
}

void confirm_and_quit(AppHandle& app) {
  auto life = app.states().get<Lifecycle>();
  if (!life || !life->ask_quit) return;
  life->ask_quit([&app](bool confirmed) {
    if (confirmed) request_exit(app, 0);
    else hide_main_window_to_tray(app);
  });
}

void request_exit(AppHandle& app, std::optional<int> code) {
  spdlog::info("App exit requested code={} restart={}", code ? std::to_string(*code) : std::string("None"),
               code == kRestartExitCode);
  auto life = app.states().get<Lifecycle>();
  if (life && life->quit_loop) life->quit_loop(code.value_or(0));
}

void on_app_exiting(std::string_view trigger) {
  spdlog::info("App exiting");
  llama_cpp_ipc::stop_sidecars_for_exit(trigger);
}

void on_menu_item(AppHandle& app, std::string_view id) {
  if (id == "menu_close_to_tray") hide_main_window_to_tray(app);
  else if (id == "menu_quit_completely") confirm_and_quit(app);
}

void on_window_close_requested(AppHandle& app, const std::string& label) {
  if (label == "main" && !has_tray(app)) {
    // Nothing would bring a hidden window back: closing it quits.
    request_exit(app, 0);
    return;
  }
  if (WindowHost* host = app.windows()) host->hide(label);
  llama_cpp_ipc::set_window_hidden(true);
}

void on_window_focused(const std::string&) { llama_cpp_ipc::set_window_hidden(false); }

}  // namespace parvix::desktop
