#pragma once
// The application menu with its two shortcuts, the quit question, and the
// menu-bar tray on AppIndicator, for parvix-ui's GTK shell.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "parvix/desktop/app_handle.hpp"
#include "parvix/desktop/tray.hpp"
#include "shell/gtk_shell.hpp"

typedef struct _AppIndicator AppIndicator;

namespace parvix::desktop::shell {

// Installs the menu bar (application, File, Edit, View, Window) on the GTK
// application, with "Close to Menu Bar" on Ctrl+Q and "Quit Jorv Parvix" on
// Ctrl+Shift+Q dispatched to the application menu's listener.
void install_app_menu(GtkApplication* gtk_app, AppHandle& app, GtkShell& shell);

// Shows the quit question over the main window without blocking; the answer
// arrives on the main loop.
void ask_quit(GtkShell& shell, std::function<void(bool confirmed)> answer);

// True when the desktop has somewhere to show a tray icon: a status notifier
// watcher on the session bus, or an X11 system tray.
bool tray_host_available();

// The tray icon and its menu.
class Tray final : public TrayIcon, public std::enable_shared_from_this<Tray> {
 public:
  // Builds the menu with its marks from the cloud configuration, and the icon
  // from `icon_file` (the desktop's icon for the program when it is missing).
  static std::shared_ptr<Tray> build(AppHandle& app, const std::filesystem::path& icon_file);
  ~Tray() override;

  std::expected<void, std::string> set_tooltip(const std::string& text) override;
  std::expected<void, std::string> set_title(const std::string& text) override;
  const std::string& tooltip() const { return tooltip_; }
  const std::string& title() const { return title_; }
  // The picture the icon shows: a file path, or an icon name.
  const std::string& icon() const { return icon_; }

  GtkMenu* menu() const { return menu_; }
  // The menu item with the id, for activation in tests; null when unknown.
  GtkMenuItem* item(std::string_view id) const;
  EnvMarks marks() const;
  void set_marks(const EnvMarks& marks);

 private:
  explicit Tray(AppHandle& app) : app_(app) {}
  static void on_activate(GtkMenuItem* item, gpointer self);

  AppHandle& app_;
  GtkMenu* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  std::array<GtkCheckMenuItem*, 3> env_items_{};
  bool updating_marks_ = false;
  std::string tooltip_;
  std::string title_;
  std::string icon_;
};

}  // namespace parvix::desktop::shell
