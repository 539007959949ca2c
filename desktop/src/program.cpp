// The life of parvix-ui: one GTK application (single instance) with its
// windows, or a plain main loop when it runs without a display for the
// loopback transport.
#include "parvix/desktop/program.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/cloud_sync_state.hpp"
#include "parvix/desktop/desktop_logging.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/ipc_http.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/secret_setup.hpp"
#include "shell/gtk_shell.hpp"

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
  Bridge bridge{app, default_plugin_services()};
  std::unique_ptr<LoopbackServer> loopback;
  std::unique_ptr<shell::GtkShell> shell;
  GtkApplication* gtk_app = nullptr;
  GMainLoop* loop = nullptr;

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

  void quit() {
    if (gtk_app) g_application_quit(G_APPLICATION(gtk_app));
    if (loop) g_main_loop_quit(loop);
  }
};

gboolean on_signal(gpointer p) {
  static_cast<Program*>(p)->quit();
  return G_SOURCE_CONTINUE;
}

void on_activate(GtkApplication* gapp, gpointer p) {
  auto* prog = static_cast<Program*>(p);
  if (prog->shell) {
    prog->shell->show("main");
    return;
  }
  prog->shell = std::make_unique<shell::GtkShell>(prog->app.config(), prog->bridge, prog->events);
  prog->shell->create_windows();
  prog->shell->install_dialogs();
  for (const auto& w : prog->shell->windows()) gtk_window_set_application(w->window, gapp);
  prog->app.set_windows(prog->shell.get());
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

int run_headless(Program& prog) {
  prog.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, on_signal, &prog);
  g_unix_signal_add(SIGTERM, on_signal, &prog);
  if (!prog.start_loopback()) return 1;
  g_main_loop_run(prog.loop);
  prog.loopback->stop();
  g_main_loop_unref(prog.loop);
  prog.loop = nullptr;
  return 0;
}

}  // namespace

int run_program(int argc, char** argv) {
  Options opts = parse_options(argc, argv);
  if (auto logged = logging::init_desktop_logging(); !logged) {
    std::fprintf(stderr, "parvix-ui: %s\n", logged.error().c_str());
    return 1;
  }
  secret_setup::install();
  g_set_prgname("parvix-ui");
  g_set_application_name(app_config().product_name.c_str());
  Program prog;
  prog.app.states().manage(CloudSyncState::create());

  if (!gtk_init_check(nullptr, nullptr)) {
    if (!opts.ipc_http) {
      std::fprintf(stderr, "parvix-ui: cannot open the display (start with --ipc-http to run without windows)\n");
      return 1;
    }
    int status = run_headless(prog);
    prog.runtime.join();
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
  // A second launch hands its deep links to the running instance and ends.
  std::vector<char*> gargv{argv[0]};
  for (auto& l : opts.links) gargv.push_back(l.data());
  if (g_application_get_is_remote(G_APPLICATION(prog.gtk_app))) {
    int status = g_application_run(G_APPLICATION(prog.gtk_app), static_cast<int>(gargv.size()), gargv.data());
    g_object_unref(prog.gtk_app);
    return status;
  }
  g_unix_signal_add(SIGINT, on_signal, &prog);
  g_unix_signal_add(SIGTERM, on_signal, &prog);
  if (opts.ipc_http && !prog.start_loopback()) {
    g_object_unref(prog.gtk_app);
    return 1;
  }
  int status = g_application_run(G_APPLICATION(prog.gtk_app), static_cast<int>(gargv.size()), gargv.data());
  if (prog.loopback) prog.loopback->stop();
  prog.app.set_windows(nullptr);
  prog.shell.reset();
  g_object_unref(prog.gtk_app);
  prog.runtime.join();
  secret_setup::flush_at_exit();
  return status;
}

}  // namespace parvix::desktop
