// The application menu, the quit question and the AppIndicator tray.
#include "shell/menus.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "parvix/core/files.hpp"
#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/assets.hpp"
#include "parvix/desktop/cloud_config.hpp"
#include "parvix/desktop/lifecycle.hpp"

namespace parvix::desktop::shell {

namespace fs = std::filesystem;

namespace {

struct MenuContext {
  AppHandle* app;
  GtkShell* shell;
};

// The window the user works in: the focused one of the program, else "main".
GtkWindow* active_window(GtkShell& shell) {
  for (const auto& w : shell.windows())
    if (gtk_window_is_active(w->window)) return w->window;
  const ShellWindow* main = shell.find("main");
  return main ? main->window : nullptr;
}

WebKitWebView* active_view(GtkShell& shell) {
  GtkWindow* window = active_window(shell);
  for (const auto& w : shell.windows())
    if (w->window == window) return w->view;
  return nullptr;
}

void add_action(GtkApplication* gtk_app, const char* name, void (*fn)(GSimpleAction*, GVariant*, gpointer),
                MenuContext* ctx) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(fn), ctx);
  g_action_map_add_action(G_ACTION_MAP(gtk_app), G_ACTION(action));
  g_object_unref(action);
}

void editing(MenuContext* ctx, const char* command) {
  if (WebKitWebView* view = active_view(*ctx->shell)) webkit_web_view_execute_editing_command(view, command);
}

GMenu* section(std::initializer_list<std::pair<const char*, const char*>> items) {
  GMenu* m = g_menu_new();
  for (auto [label, action] : items) g_menu_append(m, label, action);
  return m;
}

void append_section(GMenu* menu, GMenu* sec) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(sec));
  g_object_unref(sec);
}

void append_submenu(GMenu* bar, const char* label, GMenu* sub) {
  g_menu_append_submenu(bar, label, G_MENU_MODEL(sub));
  g_object_unref(sub);
}

}  // namespace

void install_app_menu(GtkApplication* gtk_app, AppHandle& app, GtkShell& shell) {
  auto* ctx = new MenuContext{&app, &shell};  // lives as long as the application's actions
  g_object_set_data_full(G_OBJECT(gtk_app), "parvix-menu-context", ctx,
                         [](gpointer p) { delete static_cast<MenuContext*>(p); });

  add_action(gtk_app, "menu_close_to_tray", [](GSimpleAction*, GVariant*, gpointer p) {
    on_menu_item(*static_cast<MenuContext*>(p)->app, "menu_close_to_tray");
  }, ctx);
  add_action(gtk_app, "menu_quit_completely", [](GSimpleAction*, GVariant*, gpointer p) {
    on_menu_item(*static_cast<MenuContext*>(p)->app, "menu_quit_completely");
  }, ctx);
  add_action(gtk_app, "about", [](GSimpleAction*, GVariant*, gpointer p) {
    auto* c = static_cast<MenuContext*>(p);
    gtk_show_about_dialog(active_window(*c->shell), "program-name", "Jorv Parvix", "version",
                          c->app->config().version.c_str(), "comments",
                          "A native, lightweight desktop app for Parvix.", "title", "About Jorv Parvix", nullptr);
  }, ctx);
  add_action(gtk_app, "hide", [](GSimpleAction*, GVariant*, gpointer p) {
    for (const auto& w : static_cast<MenuContext*>(p)->shell->windows()) gtk_window_iconify(w->window);
  }, ctx);
  add_action(gtk_app, "hide_others", [](GSimpleAction*, GVariant*, gpointer) {}, ctx);
  add_action(gtk_app, "show_all", [](GSimpleAction*, GVariant*, gpointer p) {
    auto* c = static_cast<MenuContext*>(p);
    if (const ShellWindow* main = c->shell->find("main")) gtk_window_present(main->window);
  }, ctx);
  add_action(gtk_app, "close_window", [](GSimpleAction*, GVariant*, gpointer p) {
    // A close request, handled like the window's own close button.
    if (GtkWindow* w = active_window(*static_cast<MenuContext*>(p)->shell)) gtk_window_close(w);
  }, ctx);
  add_action(gtk_app, "undo", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_UNDO);
  }, ctx);
  add_action(gtk_app, "redo", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_REDO);
  }, ctx);
  add_action(gtk_app, "cut", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_CUT);
  }, ctx);
  add_action(gtk_app, "copy", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_COPY);
  }, ctx);
  add_action(gtk_app, "paste", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_PASTE);
  }, ctx);
  add_action(gtk_app, "select_all", [](GSimpleAction*, GVariant*, gpointer p) {
    editing(static_cast<MenuContext*>(p), WEBKIT_EDITING_COMMAND_SELECT_ALL);
  }, ctx);
  add_action(gtk_app, "full_screen", [](GSimpleAction*, GVariant*, gpointer p) {
    GtkWindow* w = active_window(*static_cast<MenuContext*>(p)->shell);
    if (!w) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w);
    else gtk_window_fullscreen(w);
  }, ctx);
  add_action(gtk_app, "minimize", [](GSimpleAction*, GVariant*, gpointer p) {
    if (GtkWindow* w = active_window(*static_cast<MenuContext*>(p)->shell)) gtk_window_iconify(w);
  }, ctx);

  GMenu* app_menu = g_menu_new();
  append_section(app_menu, section({{"About Jorv Parvix", "app.about"}}));
  append_section(app_menu, section({{"Hide Jorv Parvix", "app.hide"},
                                    {"Hide Others", "app.hide_others"},
                                    {"Show All", "app.show_all"}}));
  append_section(app_menu, section({{"Close to Menu Bar", "app.menu_close_to_tray"},
                                    {"Quit Jorv Parvix", "app.menu_quit_completely"}}));
  GMenu* edit = g_menu_new();
  append_section(edit, section({{"Undo", "app.undo"}, {"Redo", "app.redo"}}));
  append_section(edit, section({{"Cut", "app.cut"}, {"Copy", "app.copy"}, {"Paste", "app.paste"},
                                {"Select All", "app.select_all"}}));

  GMenu* bar = g_menu_new();
  append_submenu(bar, "Jorv Parvix", app_menu);
  append_submenu(bar, "File", section({{"Close Window", "app.close_window"}}));
  append_submenu(bar, "Edit", edit);
  append_submenu(bar, "View", section({{"Full Screen", "app.full_screen"}}));
  append_submenu(bar, "Window", section({{"Minimize", "app.minimize"}}));
  gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar));
  g_object_unref(bar);

  const char* close_keys[] = {"<Primary>q", nullptr};
  const char* quit_keys[] = {"<Primary><Shift>q", nullptr};
  gtk_application_set_accels_for_action(gtk_app, "app.menu_close_to_tray", close_keys);
  gtk_application_set_accels_for_action(gtk_app, "app.menu_quit_completely", quit_keys);
}

void ask_quit(GtkShell& shell, std::function<void(bool)> answer) {
  const ShellWindow* main = shell.find("main");
  GtkWidget* dialog = gtk_message_dialog_new(main ? main->window : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             std::string(kQuitTitle).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", quit_message().c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kQuitTitle).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kKeepRunningLabel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(kQuitConfirmLabel).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* owned = new std::function<void(bool)>(std::move(answer));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                          auto fn = *static_cast<std::function<void(bool)>*>(p);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          fn(response == GTK_RESPONSE_OK);
                        }),
                        owned, [](gpointer p, GClosure*) { delete static_cast<std::function<void(bool)>*>(p); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

bool tray_host_available() {
  bool found = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) {
      gboolean owned = FALSE;
      g_variant_get(r, "(b)", &owned);
      found = owned;
      g_variant_unref(r);
    }
    g_object_unref(bus);
  }
  if (found) return true;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
    std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
    Atom atom = XInternAtom(x, name.c_str(), False);
    if (atom != None && XGetSelectionOwner(x, atom) != None) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The tray

namespace {

constexpr std::array<const char*, 3> kEnvIds = {"env_local", "env_dev", "env_prod"};

// The bundled tray picture, else the program's own icon written to the user's
// cache, else the desktop's icon for the program by name.
std::string tray_icon_path(const fs::path& icon_file) {
  std::error_code ec;
  if (fs::is_regular_file(icon_file, ec)) return icon_file.string();
  if (auto svg = lookup_asset("/parvix.svg")) {
    const fs::path dir = fs::path(g_get_user_cache_dir()) / "parvix-ui";
    const fs::path path = dir / "tray-icon.svg";
    fs::create_directories(dir, ec);
    if (!ec && core::files::write_file_atomic(path, *svg)) return path.string();
  }
  return "parvix-ui";
}

}  // namespace

std::shared_ptr<Tray> Tray::build(AppHandle& app, const fs::path& icon_file) {
  auto tray = std::shared_ptr<Tray>(new Tray(app));
  tray->menu_ = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(tray->menu_);
  auto add = [&](GtkMenuShell* shell, GtkWidget* item, const char* id) {
    g_object_set_data_full(G_OBJECT(item), "parvix-id", g_strdup(id), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), tray.get());
    gtk_menu_shell_append(shell, item);
    gtk_widget_show(item);
  };
  GtkMenuShell* root = GTK_MENU_SHELL(tray->menu_);
  add(root, gtk_menu_item_new_with_label("Open Parvix"), "open");
  add(root, gtk_menu_item_new_with_label("Inbox Tasks"), "tasks");
  add(root, gtk_menu_item_new_with_label("Sync Now"), "sync");
  add(root, gtk_menu_item_new_with_label("Snooze Prompts"), "snooze");
  GtkWidget* env = gtk_menu_item_new_with_label("Environment");
  GtkWidget* env_menu = gtk_menu_new();
  const char* labels[] = {"Local", "Dev", "Production"};
  for (std::size_t i = 0; i < kEnvIds.size(); ++i) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(labels[i]);
    tray->env_items_[i] = GTK_CHECK_MENU_ITEM(item);
    add(GTK_MENU_SHELL(env_menu), item, kEnvIds[i]);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(env), env_menu);
  gtk_menu_shell_append(root, env);
  gtk_widget_show(env);
  add(root, gtk_menu_item_new_with_label("Settings"), "settings");
  add(root, gtk_menu_item_new_with_label("Quit"), "quit");

  tray->set_marks(initial_env_marks(cloud_sync_config::load_cloud_config()));

  tray->icon_ = tray_icon_path(icon_file);
  tray->indicator_ = app_indicator_new(std::string(kMainTrayId).c_str(), tray->icon_.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(tray->indicator_, tray->menu_);
  // Hosts that tell a secondary click apart bring the window back with it.
  app_indicator_set_secondary_activate_target(tray->indicator_, GTK_WIDGET(tray->item("open")));
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
}

std::expected<void, std::string> Tray::set_tooltip(const std::string& text) {
  tooltip_ = text;
  if (indicator_) app_indicator_set_title(indicator_, text.c_str());
  return {};
}

std::expected<void, std::string> Tray::set_title(const std::string& text) {
  title_ = text;
  if (indicator_) app_indicator_set_label(indicator_, text.c_str(), "");
  return {};
}

GtkMenuItem* Tray::item(std::string_view id) const {
  std::vector<GtkMenuShell*> shells{GTK_MENU_SHELL(menu_)};
  while (!shells.empty()) {
    GtkMenuShell* s = shells.back();
    shells.pop_back();
    GList* children = gtk_container_get_children(GTK_CONTAINER(s));
    GtkMenuItem* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) {
      auto* data = static_cast<const char*>(g_object_get_data(G_OBJECT(c->data), "parvix-id"));
      if (data && id == data) found = GTK_MENU_ITEM(c->data);
      else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(c->data))) shells.push_back(GTK_MENU_SHELL(sub));
    }
    g_list_free(children);
    if (found) return found;
  }
  return nullptr;
}

EnvMarks Tray::marks() const {
  return {gtk_check_menu_item_get_active(env_items_[0]) != FALSE, gtk_check_menu_item_get_active(env_items_[1]) != FALSE,
          gtk_check_menu_item_get_active(env_items_[2]) != FALSE};
}

void Tray::set_marks(const EnvMarks& marks) {
  updating_marks_ = true;
  gtk_check_menu_item_set_active(env_items_[0], marks.local);
  gtk_check_menu_item_set_active(env_items_[1], marks.dev);
  gtk_check_menu_item_set_active(env_items_[2], marks.prod);
  updating_marks_ = false;
}

void Tray::on_activate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->updating_marks_) return;  // our own mark changes
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "parvix-id"));
  if (!id) return;
  on_tray_menu_item(self->app_, id, [self](const EnvMarks& m) { self->set_marks(m); });
}

}  // namespace parvix::desktop::shell
