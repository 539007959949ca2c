// The application menu's shortcuts, the quit question, the tray's GTK menu and
// badge in a real X server, and the real program's start-up: left-over runs
// closed, deep links redacted in its log, a second start handing over, and
// the exit lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/cloud_config.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/lifecycle.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/tray.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/menus.hpp"

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

namespace parvix::desktop {
namespace {

// A child process whose first line on a descriptor names what it serves.
pid_t spawn_reporting(const std::vector<std::string>& argv, int& read_end) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<std::string> args = argv;
    for (auto& a : args)
      if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  close(fds[1]);
  read_end = fds[0];
  return pid;
}

std::string first_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  return line;
}

// An X server and a session bus of our own.
struct Desktop {
  pid_t xvfb = -1;
  pid_t bus = -1;
  std::string display;
  std::string bus_address;
  Desktop() {
    int fd = -1;
    xvfb = spawn_reporting({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, fd);
    if (xvfb > 0) display = ":" + first_line(fd);
    bus = spawn_reporting({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, fd);
    if (bus > 0) bus_address = first_line(fd);
  }
  ~Desktop() {
    for (pid_t p : {bus, xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
};

// Turns the main loop until `done` holds; the bound only keeps a broken run
// from hanging and is never what a test checks.
template <class Pred>
bool run_until(Pred done) {
  bool expired = false;
  guint source = g_timeout_add_seconds(
      60,
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(source);
  return done();
}

std::string eval_js(WebKitWebView* view, const std::string& body) {
  struct Call {
    bool done = false;
    std::string result;
  } call;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* c = static_cast<Call*>(p);
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
        if (v) {
          char* json = jsc_value_to_json(v, 0);
          c->result = json ? json : "";
          g_free(json);
          g_object_unref(v);
        }
        c->done = true;
      },
      &call);
  run_until([&] { return call.done; });
  return call.result;
}

// A key press as the keyboard would deliver it to the window.
void press(GtkWindow* window, guint keyval, GdkModifierType mods) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  e->key.time = GDK_CURRENT_TIME;
  e->key.state = mods;
  e->key.keyval = keyval;
  e->key.hardware_keycode = n > 0 ? keys[0].keycode : 0;
  e->key.group = n > 0 ? keys[0].group : 0;
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(e);
  gdk_event_free(e);
  g_free(keys);
}

GtkWidget* visible_message_dialog() {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next)
    if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) found = GTK_WIDGET(t->data);
  g_list_free(tops);
  return found;
}

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

TEST(MenusAndTray, ShortcutsQuitQuestionTrayItemsAndBadge) {
  Desktop desk;
  ASSERT_FALSE(desk.display.empty()) << "Xvfb did not start";
  ASSERT_FALSE(desk.bus_address.empty()) << "dbus-daemon did not start";
  testing::TempDir home("parvix-menus");
  testing::ScopedEnv env;
  env.set("DISPLAY", desk.display).set("DBUS_SESSION_BUS_ADDRESS", desk.bus_address).set("HOME", home.path().string())
      .set("XDG_CACHE_HOME", (home.path() / "cache").string()).set("XDG_DATA_HOME", (home.path() / "data").string())
      .set("NO_AT_BRIDGE", "1").unset("WAYLAND_DISPLAY");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  Runtime runtime{2};
  EventBus events;
  AppHandle app{app_config(), runtime, events, &post_to_main};
  Bridge bridge{app, [] {
                  PluginServices s;
                  s.open = [](const std::string&) -> CommandResult<void> { return {}; };
                  s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                  s.restart = [] {};
                  return s;
                }()};
  std::vector<std::string> seen_events;
  events.subscribe([&](const Event& e) { seen_events.push_back(e.name + " " + e.payload_json); });
  bool ui_ready = false;
  events.listen("ui-ready", [&](const Event&) { ui_ready = true; });

  shell::GtkShell sh(app_config(), bridge, events);
  sh.create_windows();
  app.set_windows(&sh);
  sh.set_close_handler([&](const std::string& label) { on_window_close_requested(app, label); });
  auto life = std::make_shared<Lifecycle>();
  std::vector<int> quit_codes;
  life->quit_loop = [&](int code) { quit_codes.push_back(code); };
  life->ask_quit = [&](std::function<void(bool)> answer) { shell::ask_quit(sh, std::move(answer)); };
  life->tray_present = true;
  app.states().manage(life);
  app.states().manage(CloudSyncState::create());
  app.states().manage(std::make_shared<EnvironmentSwitch>());
  auto trays = std::make_shared<TrayRegistry>();
  app.states().manage(trays);

  GtkApplication* gtk_app = gtk_application_new("com.parvix.menus-test", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(gtk_app), nullptr, nullptr));
  for (const auto& w : sh.windows()) gtk_window_set_application(w->window, gtk_app);
  shell::install_app_menu(gtk_app, app, sh);
  const shell::ShellWindow* main = sh.find("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(run_until([&] { return ui_ready; }));

  // Ctrl+Q closes to the menu bar without a question.
  press(main->window, GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_EQ(sh.is_visible("main"), false);
  EXPECT_TRUE(llama_cpp_ipc::window_hidden());
  EXPECT_EQ(visible_message_dialog(), nullptr);
  EXPECT_TRUE(quit_codes.empty());

  // Ctrl+Shift+Q asks; Keep Running hides, Quit Parvix ends with 0.
  sh.show("main");
  press(main->window, GDK_KEY_Q, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  GtkWidget* dialog = visible_message_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Quit Parvix and stop background sync?");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(sh.is_visible("main"), false);
  EXPECT_TRUE(quit_codes.empty());
  sh.show("main");
  on_menu_item(app, "menu_quit_completely");
  dialog = visible_message_dialog();
  ASSERT_NE(dialog, nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  EXPECT_EQ(quit_codes, std::vector<int>{0});

  // The window's close button hides it too.
  sh.show("main");
  gtk_window_close(main->window);
  run_until([&] { return sh.is_visible("main") == false; });
  EXPECT_EQ(sh.is_visible("main"), false);

  // The tray: no configuration marks Local; Dev leaves exactly one mark.
  auto tray = shell::Tray::build(app, home.path() / "no-icon.png");
  ASSERT_NE(tray, nullptr);
  trays->add(std::string(kMainTrayId), tray);
  EXPECT_EQ(tray->marks(), (EnvMarks{.local = true}));
  // Without the bundled picture the icon shows the program's own.
  EXPECT_EQ(tray->icon(), (home.path() / "cache" / "parvix-ui" / "tray-icon.svg").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(tray->icon()));
  gtk_menu_item_activate(tray->item("env_dev"));
  EXPECT_EQ(tray->marks(), (EnvMarks{.dev = true}));
  gtk_menu_item_activate(tray->item("env_dev"));  // choosing the marked one keeps it marked
  EXPECT_EQ(tray->marks(), (EnvMarks{.dev = true}));
  ASSERT_TRUE(run_until([&] {
    auto c = cloud_sync_config::load_cloud_config();
    return c.enabled && c.env_mode == "dev";
  }));

  // Inbox Tasks while hidden shows the window on its route; Sync Now tells the front end.
  // (The front end then sends a user who is not set up on to onboarding.)
  eval_js(main->view, "window.__hashes = []; addEventListener('hashchange', (e) => __hashes.push(new URL(e.newURL).hash)); return 0;");
  ASSERT_EQ(sh.is_visible("main"), false);
  gtk_menu_item_activate(tray->item("tasks"));
  EXPECT_EQ(sh.is_visible("main"), true);
  bool ok = run_until([&] { return eval_js(main->view, "return window.__hashes.includes('#/tasks');") == "true"; });
  ASSERT_TRUE(ok) << eval_js(main->view, "return [location.href, window.__hashes];");
  seen_events.clear();
  gtk_menu_item_activate(tray->item("sync"));
  EXPECT_NE(std::find(seen_events.begin(), seen_events.end(), "tray-sync null"), seen_events.end());

  // The badge reaches the tray through its id.
  std::string answer = eval_js(main->view, R"(
    return await window.webkit.messageHandlers.parvix.postMessage({cmd: 'update_tray_badge', args: {count: 3}});)");
  EXPECT_EQ(json::Sorted::parse(answer), json::Sorted::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(tray->tooltip(), "Parvix (3 new insights)");
  EXPECT_EQ(tray->title(), "3");

  runtime.join();
  tray.reset();
  app.set_windows(nullptr);
  g_object_unref(gtk_app);
}

// ---------------------------------------------------------------------------
// The real program

struct Program {
  pid_t pid = -1;
  int out = -1;
  std::string text;  // all standard output read so far

  explicit Program(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(fds[0]);
      setenv("NO_AT_BRIDGE", "1", 1);
      setenv("NO_COLOR", "1", 1);
      std::vector<std::string> all = {PARVIX_UI_BIN};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // Reads until the output holds `fragment` or the stream ends (bounded).
  bool read_until(std::string_view fragment) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (text.find(fragment) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text.find(fragment) != std::string::npos;
  }
  int stop() {
    kill(pid, SIGTERM);
    int status = -1;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

void seed_database(const std::filesystem::path& db, int pipeline_runs, int sync_runs) {
  auto s = store::ValidatedStore::connect(db);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->migrate());
  {
  auto conn = s->acquire();
  ASSERT_TRUE(conn);
  for (int i = 0; i < pipeline_runs; ++i)
    ASSERT_TRUE((*conn)->execute("INSERT INTO pipeline_runs (run_id, pipeline_id, status, started_at) VALUES (?, 'p', "
                                 "'running', 1700000000)",
                                 "run-" + std::to_string(i)));
  ASSERT_TRUE((*conn)->execute(
      "INSERT INTO pipeline_runs (run_id, pipeline_id, status, started_at) VALUES ('done', 'p', 'completed', 1)"));
  for (int i = 0; i < sync_runs; ++i)
    ASSERT_TRUE((*conn)->execute("INSERT INTO sync_runs (connector_id, status, started_at) VALUES ('c', 'running', 1)"));
  }
  s->pool()->close();
}

// A window of the program under test can vanish while another process walks the
// tree; Xlib's default handler would end the test process on that BadWindow.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Display* open_x_display(const std::string& display) {
  XSetErrorHandler(ignore_x_error);
  return XOpenDisplay(display.c_str());
}

// The X window whose title ends with this text (the set-up titles the main
// window "Jorv Parvix v…", the front end later "Parvix v…"); 0 when none.
Window find_x_window(Display* x, Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(x, under, &name) && name) {
    bool match = std::string_view(name).ends_with(title);
    XFree(name);
    if (match) return under;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(x, under, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_x_window(x, children[i], title);
  if (children) XFree(children);
  return found;
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
bool close_x_window(const std::string& display, const std::string& title) {
  Display* x = open_x_display(display);
  if (!x) return false;
  Window w = find_x_window(x, DefaultRootWindow(x), title);
  if (w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
  }
  XCloseDisplay(x);
  return w != 0;
}

bool x_window_mapped(const std::string& display, const std::string& title) {
  Display* x = open_x_display(display);
  if (!x) return false;
  bool mapped = false;
  if (Window w = find_x_window(x, DefaultRootWindow(x), title)) {
    XWindowAttributes a{};
    mapped = XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
  }
  XCloseDisplay(x);
  return mapped;
}

// Polls a condition of another process (bounded, never asserted on).
template <class Pred>
bool poll_until(Pred done) {
  for (int i = 0; i < 1200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return done();
}

TEST(RealProgram, ClosingTheWindowHidesWithATrayHostAndQuitsWithoutOne) {
  Desktop desk;
  ASSERT_FALSE(desk.display.empty());
  ASSERT_FALSE(desk.bus_address.empty());
  testing::TempDir home("parvix-ui-close");
  testing::ScopedEnv env;
  env.set("DISPLAY", desk.display).set("HOME", home.path().string()).set("DBUS_SESSION_BUS_ADDRESS", desk.bus_address)
      .unset("WAYLAND_DISPLAY").unset("PARVIX_DB_PATH").unset("PARVIX_IPC_TOKEN_FILE");
  const std::string title = "Parvix v" + app_config().version;
  {
    // No tray host: closing the main window ends the program.
    Program p({});
    ASSERT_TRUE(p.read_until("No tray host on this desktop")) << p.text;
    ASSERT_TRUE(poll_until([&] { return x_window_mapped(desk.display, title); }));
    ASSERT_TRUE(close_x_window(desk.display, title));
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(poll_until([&] { return ended || (ended = waitpid(p.pid, &status, WNOHANG) == p.pid); }));
    p.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    p.read_until("App exiting");
    EXPECT_NE(p.text.find("App exit requested code=0 restart=false"), std::string::npos) << p.text;
  }
  {
    // A status notifier host on the bus: the tray is built and closing only hides.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        desk.bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
    Program p({});
    ASSERT_TRUE(p.read_until("boot backfill: re-embedding")) << p.text;
    EXPECT_EQ(p.text.find("No tray host"), std::string::npos);
    ASSERT_TRUE(poll_until([&] { return x_window_mapped(desk.display, title); }));
    ASSERT_TRUE(close_x_window(desk.display, title));
    EXPECT_TRUE(poll_until([&] { return !x_window_mapped(desk.display, title); }));
    EXPECT_EQ(waitpid(p.pid, nullptr, WNOHANG), 0);  // still running
    EXPECT_EQ(p.stop(), 0);
    g_object_unref(bus);
  }
}

TEST(RealProgram, ClosesLeftOverRunsHandsOverLinksAndExits) {
  Desktop desk;
  ASSERT_FALSE(desk.display.empty());
  ASSERT_FALSE(desk.bus_address.empty());
  testing::TempDir home("parvix-ui-start");
  testing::ScopedEnv env;
  env.set("DISPLAY", desk.display).set("HOME", home.path().string()).set("DBUS_SESSION_BUS_ADDRESS", desk.bus_address)
      .unset("WAYLAND_DISPLAY").unset("PARVIX_DB_PATH").unset("PARVIX_IPC_TOKEN_FILE");
  const auto db = home.path() / "Documents" / "parvix.db";
  std::filesystem::create_directories(db.parent_path());
  seed_database(db, 1, 2);

  Program first({});
  // The set-up ends with the boot work, after the tray.
  ASSERT_TRUE(first.read_until("boot backfill: re-embedding")) << first.text;
  EXPECT_NE(first.text.find("tag_cleanup:"), std::string::npos);
  EXPECT_NE(first.text.find("Reaped orphan pipeline_runs rows from previous session reaped=1"), std::string::npos);
  EXPECT_NE(first.text.find("Reaped orphan sync_runs rows from previous session reaped=2"), std::string::npos);
  // No tray host on this bus: the program runs on without one.
  EXPECT_NE(first.text.find("No tray host on this desktop"), std::string::npos);
  {
    auto s = store::ValidatedStore::connect(db);
    ASSERT_TRUE(s);
    {
      auto conn = s->acquire();
      ASSERT_TRUE(conn);
      EXPECT_EQ((*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM pipeline_runs WHERE status = 'running'").value_or(-1), 0);
      EXPECT_EQ((*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM sync_runs WHERE status = 'running'").value_or(-1), 0);
    }
    s->pool()->close();
  }

  // A second start hands its link over and ends with 0, before the database.
  {
    Program second({"parvix://deals/k?code=s3cret&state=st8"});
    int status = -1;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_TRUE(first.read_until("Deep link received")) << first.text;
  ASSERT_TRUE(first.read_until("\n"));
  EXPECT_NE(first.text.find("Deep link received url=parvix://deals/k?[redacted]"), std::string::npos) << first.text;
  EXPECT_EQ(first.text.find("s3cret"), std::string::npos);
  EXPECT_EQ(first.text.find("Another Parvix window program"), std::string::npos);

  int status = first.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  first.read_until("App exiting");
  EXPECT_NE(first.text.find("App exit requested"), std::string::npos);
  EXPECT_NE(first.text.find("App exiting"), std::string::npos);

  // A clean start closes nothing and says nothing about it.
  Program again({});
  ASSERT_TRUE(again.read_until("boot backfill: re-embedding")) << again.text;
  EXPECT_EQ(again.text.find("Reaped"), std::string::npos);
}

}  // namespace
}  // namespace parvix::desktop
