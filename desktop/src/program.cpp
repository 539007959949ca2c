// The life of parvix-ui: naming, logging, the single-instance check, the
// database opened with recovery, the shared state, then one GTK application
// with its windows, menus and tray, or a plain main loop when it runs without
// a display for the loopback transport.
#include "parvix/desktop/program.hpp"

#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/background_services.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/cloud_sync_state.hpp"
#include "parvix/desktop/desktop_logging.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/ipc_http.hpp"
#include "parvix/desktop/lifecycle.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/secret_setup.hpp"
#include "parvix/desktop/settings_files.hpp"
#include "parvix/desktop/setup_hook.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/desktop/tray.hpp"
#include "services/db_recovery.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/menus.hpp"

namespace parvix::desktop {

namespace {

// Runs `fn` on the default main context, always from a later turn of the loop.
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

struct Options {
  bool ipc_http = false;
  std::vector<std::string> links;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--ipc-http") o.ipc_http = true;
    else if (!a.starts_with("-")) o.links.push_back(a);
  }
  return o;
}

struct Program {
  Runtime runtime;
  EventBus events;
  AppHandle app{app_config(), runtime, events, &post_to_main};
  Bridge bridge{app, services()};
  std::unique_ptr<LoopbackServer> loopback;
  std::unique_ptr<shell::GtkShell> shell;
  std::shared_ptr<shell::Tray> tray;
  GtkApplication* gtk_app = nullptr;
  GMainLoop* loop = nullptr;
  int exit_code = 0;

  // A restart from the window passes through the exit handling first.
  PluginServices services() {
    PluginServices s = default_plugin_services();
    s.restart = [this, restart = s.restart] {
      spdlog::info("App exit requested code={} restart=true", kRestartExitCode);
      on_app_exiting("RunEvent::Exit");
      if (restart) restart();
    };
    return s;
  }

  bool start_loopback() {
    loopback = std::make_unique<LoopbackServer>(bridge, events);
    auto r = loopback->start(default_ipc_token_file());
    if (!r) {
      std::fprintf(stderr, "parvix-ui: %s\n", r.error().c_str());
      return false;
    }
    std::printf("ipc-http: %s\n", loopback->base_url().c_str());
    std::fflush(stdout);
    return true;
  }

  void deliver_links(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    bridge.set_current_deep_links(urls);
    json::Value payload = urls;
    events.emit("deep-link://new-url", payload);
  }

  void quit(int code) {
    exit_code = code;
    if (gtk_app) g_application_quit(G_APPLICATION(gtk_app));
    if (loop) g_main_loop_quit(loop);
  }

  // The database, opened once before any window or service exists.
  void open_store() {
    const std::filesystem::path db_path = settings::load_db_config().path;
    auto store = db_recovery::connect_store_with_recovery(db_path);
    // Rows a running daemon or another window program still owns stay as they are.
    if (db_recovery::may_reap_orphan_runs(store, db_path)) {
      if (auto n = store.reap_orphan_pipeline_runs(); !n)
        spdlog::warn(
            "Failed to reap orphan pipeline_runs; UI may show stale 'running' state until the 60-min timeout fires "
            "error={}",
            n.error().message);
      else if (*n > 0)
        spdlog::info("Reaped orphan pipeline_runs rows from previous session reaped={}", *n);
      if (auto n = store.reap_orphan_sync_runs(); !n)
        spdlog::warn("Failed to reap orphan sync_runs; Sync console may show stale 'RUNNING' rows error={}",
                     n.error().message);
      else if (*n > 0)
        spdlog::info("Reaped orphan sync_runs rows from previous session reaped={}", *n);
    }
    // Secrets still kept in the settings row move into the secret store once.
    secret_setup::move_settings_secrets(store);
    auto state = std::make_shared<StoreState>(std::move(store));
    start_startup_settings_task(app, state);
    app.states().manage(state);
    app.states().manage(CloudSyncState::create());
    auto life = std::make_shared<Lifecycle>();
    life->quit_loop = [this](int code) { quit(code); };
    app.states().manage(life);
    app.states().manage(std::make_shared<TrayRegistry>());
    app.states().manage(std::make_shared<EnvironmentSwitch>());
  }

  [[noreturn]] static void fatal(const std::string& text) {
    spdlog::critical("{}", text);
    spdlog::shutdown();
    std::fprintf(stderr, "parvix-ui: %s\n", text.c_str());
    std::exit(1);
  }

  std::expected<void, std::string> build_tray() {
    if (!shell::tray_host_available()) {
      spdlog::warn("No tray host on this desktop; running without a tray icon, and closing the window quits");
      return {};
    }
    tray = shell::Tray::build(app, resource_dir() / "icons" / "tray-icon.png");
    if (!tray) return std::unexpected(std::string("the tray icon could not be built"));
    app.states().get<TrayRegistry>()->add(std::string(kMainTrayId), tray);
    app.states().get<Lifecycle>()->tray_present = true;
    return {};
  }
};

gboolean on_signal(gpointer p) {
  auto* prog = static_cast<Program*>(p);
  request_exit(prog->app, std::nullopt);
  return G_SOURCE_CONTINUE;
}

void on_activate(GtkApplication* gapp, gpointer p) {
  auto* prog = static_cast<Program*>(p);
  if (prog->shell) {
    // A second start: the running program comes forward.
    prog->shell->show("main");
    return;
  }
  prog->shell = std::make_unique<shell::GtkShell>(prog->app.config(), prog->bridge, prog->events);
  prog->shell->create_windows();
  prog->shell->install_dialogs();
  for (const auto& w : prog->shell->windows()) gtk_window_set_application(w->window, gapp);
  prog->shell->set_close_handler([prog](const std::string& label) { on_window_close_requested(prog->app, label); });
  prog->shell->set_focus_handler([](const std::string& label) { on_window_focused(label); });
  prog->app.set_windows(prog->shell.get());
  prog->app.states().get<Lifecycle>()->ask_quit = [prog](std::function<void(bool)> answer) {
    if (prog->shell) shell::ask_quit(*prog->shell, std::move(answer));
  };

  SetupSteps steps;
  steps.install_menu = [prog, gapp] { shell::install_app_menu(gapp, prog->app, *prog->shell); };
  steps.build_tray = [prog] { return prog->build_tray(); };
  if (auto r = run_setup_hook(prog->app, std::move(steps)); !r) Program::fatal("Failed to set up the application: " + r.error());
}

void on_open(GApplication* gapp, GFile** files, gint n, const gchar*, gpointer p) {
  auto* prog = static_cast<Program*>(p);
  on_activate(GTK_APPLICATION(gapp), p);
  std::vector<std::string> urls;
  for (gint i = 0; i < n; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) urls.emplace_back(uri);
    g_free(uri);
  }
  prog->deliver_links(urls);
}

// Waits for the runtime's work while the main context still runs what that
// work posts to it, so no task is left waiting on a loop that has ended.
void join_runtime(Program& prog) {
  std::atomic<bool> joined{false};
  std::thread joiner([&] {
    prog.runtime.join();
    joined = true;
    g_main_context_wakeup(nullptr);
  });
  while (!joined) g_main_context_iteration(nullptr, TRUE);
  joiner.join();
}

int run_headless(Program& prog) {
  prog.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, on_signal, &prog);
  g_unix_signal_add(SIGTERM, on_signal, &prog);
  if (!prog.start_loopback()) return 1;
  // No display: no menu, window or tray.
  post_to_main([&prog] {
    SetupSteps steps;
    steps.debug_line = [](const std::string&) {};
    if (auto r = run_setup_hook(prog.app, std::move(steps)); !r) Program::fatal("Failed to set up the application: " + r.error());
  });
  g_main_loop_run(prog.loop);
  on_app_exiting("RunEvent::Exit");
  prog.loopback->stop();
  g_main_loop_unref(prog.loop);
  prog.loop = nullptr;
  return prog.exit_code;
}

}  // namespace

int run_program(int argc, char** argv) {
  Options opts = parse_options(argc, argv);
  ::prctl(PR_SET_NAME, "Jorv Parvix", 0, 0, 0);
  if (auto logged = logging::init_desktop_logging(); !logged) {
    std::fprintf(stderr, "parvix-ui: %s\n", logged.error().c_str());
    return 1;
  }
  secret_setup::install();
  g_set_prgname("parvix-ui");
  g_set_application_name(app_config().product_name.c_str());
  Program prog;

  if (!gtk_init_check(nullptr, nullptr)) {
    if (!opts.ipc_http) {
      std::fprintf(stderr, "parvix-ui: cannot open the display (start with --ipc-http to run without windows)\n");
      return 1;
    }
    prog.open_store();
    int status = run_headless(prog);
    join_runtime(prog);
    secret_setup::flush_at_exit();
    return status;
  }

  prog.gtk_app = gtk_application_new(app_config().identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(prog.gtk_app, "activate", G_CALLBACK(on_activate), &prog);
  g_signal_connect(prog.gtk_app, "open", G_CALLBACK(on_open), &prog);
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(prog.gtk_app), nullptr, &err)) {
    std::fprintf(stderr, "parvix-ui: %s\n", err ? err->message : "the application could not register");
    if (err) g_error_free(err);
    g_object_unref(prog.gtk_app);
    return 1;
  }
  // A second launch hands its deep links to the running instance and ends,
  // before it touches the database.
  std::vector<char*> gargv{argv[0]};
  for (auto& l : opts.links) gargv.push_back(l.data());
  if (g_application_get_is_remote(G_APPLICATION(prog.gtk_app))) {
    int status = g_application_run(G_APPLICATION(prog.gtk_app), static_cast<int>(gargv.size()), gargv.data());
    g_object_unref(prog.gtk_app);
    return status;
  }
  prog.open_store();
  g_unix_signal_add(SIGINT, on_signal, &prog);
  g_unix_signal_add(SIGTERM, on_signal, &prog);
  if (opts.ipc_http && !prog.start_loopback()) {
    g_object_unref(prog.gtk_app);
    return 1;
  }
  int status = g_application_run(G_APPLICATION(prog.gtk_app), static_cast<int>(gargv.size()), gargv.data());
  on_app_exiting("RunEvent::Exit");
  if (prog.loopback) prog.loopback->stop();
  prog.tray.reset();
  prog.app.set_windows(nullptr);
  prog.shell.reset();
  join_runtime(prog);
  g_object_unref(prog.gtk_app);
  secret_setup::flush_at_exit();
  return status != 0 ? status : prog.exit_code;
}

}  // namespace parvix::desktop
