// The GTK and WebKit shell in a real X server (Xvfb on a free display): the two
// windows as configured, the front end loaded from our scheme and calling the
// program through the script message handler, the policy and the navigation
// lock, a snapshot of the main window, and the real program's windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/testing/fake_http_server.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"
#include "shell/gtk_shell.hpp"

namespace parvix::desktop {
namespace {

// An X server of our own on the first free display.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (!line.empty()) display_ = ":" + line;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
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

// An async JavaScript function started in the page; `done` once it settled.
struct JsCall {
  bool done = false;
  std::string result;
};

std::unique_ptr<JsCall> start_js(WebKitWebView* view, const std::string& body) {
  auto state = std::make_unique<JsCall>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* s = static_cast<JsCall*>(p);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &err);
        if (v) {
          char* json = jsc_value_to_json(v, 0);
          s->result = json ? json : "undefined";
          g_free(json);
          g_object_unref(v);
        } else {
          s->result = std::string("error: ") + (err ? err->message : "?");
          if (err) g_error_free(err);
        }
        s->done = true;
      },
      state.get());
  return state;
}

// Runs the body of an async JavaScript function in the page; its result as JSON text.
std::string call_js(WebKitWebView* view, const std::string& body) {
  auto state = start_js(view, body);
  run_until([&] { return state->done; });
  return state->result;
}

// One command call from the page through the script message handler. Answers
// compare as JSON, whatever the order of their keys.
json::Sorted page_invoke(WebKitWebView* view, const std::string& name, const std::string& args_json) {
  return json::Sorted::parse(call_js(view, "return await window.webkit.messageHandlers.parvix.postMessage({cmd: " +
                           json::dump_compact(json::Ordered(name)) + ", args: " + args_json + "});"));
}

json::Sorted J(const char* text) { return json::Sorted::parse(text); }

struct ShellFixture {
  testing::TempDir dir{"parvix-shell"};
  testing::ScopedEnv env;
  Runtime runtime{2};
  EventBus events;
  AppHandle app{app_config(), runtime, events, [](std::function<void()> fn) {
                  auto* boxed = new std::function<void()>(std::move(fn));
                  g_idle_add_full(
                      G_PRIORITY_DEFAULT,
                      [](gpointer p) -> gboolean {
                        (*static_cast<std::function<void()>*>(p))();
                        return G_SOURCE_REMOVE;
                      },
                      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
                }};
  std::vector<std::string> opened;
  Bridge bridge{app, [this] {
                  PluginServices s;
                  s.open = [this](const std::string& t) -> CommandResult<void> {
                    opened.push_back(t);
                    return {};
                  };
                  s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                  s.restart = [] {};
                  return s;
                }()};

  explicit ShellFixture(const std::string& display) {
    env.set("DISPLAY", display)
        .set("HOME", dir.path().string())
        .set("XDG_CACHE_HOME", (dir.path() / "cache").string())
        .set("XDG_DATA_HOME", (dir.path() / "data").string())
        .set("XDG_CONFIG_HOME", (dir.path() / "config").string())
        .unset("WAYLAND_DISPLAY");
  }
};

TEST(Shell, WindowsPageTransportPolicyAndSnapshot) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ShellFixture f(x.display());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  testing::FakeHttpServer foreign;  // another origin on loopback; nothing may reach it
  foreign.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("window.__foreignRan = true;", "text/javascript");
  });
  foreign.start();

  bool ui_ready = false;
  f.events.listen("ui-ready", [&](const Event&) { ui_ready = true; });

  shell::GtkShell sh(app_config(), f.bridge, f.events);
  sh.set_external_opener([&](const std::string& url) { f.opened.push_back("external:" + url); });
  sh.create_windows();
  f.app.set_windows(&sh);

  // The two windows as configured.
  const shell::ShellWindow* main = sh.find("main");
  const shell::ShellWindow* tag = sh.find("tag-prompt");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(sh.windows().size(), 2u);
  int w = 0, h = 0;
  gtk_window_get_default_size(main->window, &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(1200, 800));
  EXPECT_EQ(sh.is_visible("main"), true);
  EXPECT_EQ(sh.is_decorated("main"), true);
  EXPECT_EQ(sh.is_resizable("main"), true);
  EXPECT_EQ(sh.skips_taskbar("main"), false);
  EXPECT_EQ(sh.title("main"), "Jorv Parvix");
  gtk_window_get_default_size(tag->window, &w, &h);
  EXPECT_EQ(std::pair(w, h), std::pair(380, 320));
  EXPECT_EQ(sh.is_visible("tag-prompt"), false);
  EXPECT_EQ(sh.is_decorated("tag-prompt"), false);
  EXPECT_EQ(sh.is_resizable("tag-prompt"), false);
  EXPECT_EQ(sh.is_always_on_top("tag-prompt"), true);
  EXPECT_EQ(sh.skips_taskbar("tag-prompt"), true);
  EXPECT_EQ(sh.title("tag-prompt"), "Tag Prompt");

  // The page loads from our scheme, paints, and tells the program through the handler.
  ASSERT_TRUE(run_until([&] { return ui_ready; }));
  // Nothing is set up in this program, so the shell's gate opens onboarding;
  // the shell names the main window after the program's version.
  std::string text = call_js(main->view, R"(
    await new Promise((resolve) => {
      const check = () =>
        document.querySelector('[data-testid=onboarding]') && !document.getElementById('app-splash')
          ? resolve() : setTimeout(check, 20);
      check();
    });
    return document.body.innerText;)");
  EXPECT_STREQ(webkit_web_view_get_uri(main->view), "parvix-app://localhost/index.html#/onboarding");
  EXPECT_NE(text.find("Activate this device"), std::string::npos) << text;
  ASSERT_TRUE(run_until([&] { return sh.title("main") == "Parvix v0.3.111"; }));

  // Calls through the script message handler.
  EXPECT_EQ(page_invoke(main->view, "greet", R"({"name":"x"})"), J(R"({"ok":true,"value":"Hello, x, and welcome to Parvix!"})"));
  EXPECT_EQ(page_invoke(main->view, "Greet", "{}"), J(R"({"ok":false,"value":"Command Greet not found"})"));
  EXPECT_EQ(page_invoke(main->view, "greet", "{}"),
            J(R"({"ok":false,"value":"invalid args `name` for command `greet`: command greet missing required key name"})"));
  EXPECT_EQ(page_invoke(main->view, "plugin:window|hide", "{}"),
            J(R"({"ok":false,"value":"Command plugin:window|hide not allowed by ACL"})"));
  EXPECT_EQ(page_invoke(main->view, "plugin:opener|open_url", R"({"url":"file:///etc"})"),
            J(R"({"ok":false,"value":"Not allowed to open url file:///etc"})"));
  EXPECT_EQ(page_invoke(main->view, "plugin:window|set_title", R"({"value":"Parvix v0.3.111"})"),
            J(R"({"ok":true,"value":null})"));
  EXPECT_EQ(sh.title("main"), "Parvix v0.3.111");
  EXPECT_EQ(page_invoke(main->view, "plugin:window|is_visible", R"({"label":"tag-prompt"})"),
            J(R"({"ok":true,"value":false})"));

  // The hidden tag-prompt window runs the same page on its route, and its
  // calls carry its own label.
  std::string tag_text = call_js(tag->view, R"(
    await new Promise((resolve) => {
      const check = () => document.querySelector('[data-testid=view] h2') ? resolve() : setTimeout(check, 20);
      check();
    });
    return document.querySelector('[data-testid=view] h2').textContent;)");
  EXPECT_EQ(tag_text, R"("Tag Prompt")");
  EXPECT_STREQ(webkit_web_view_get_uri(tag->view), "parvix-app://localhost/index.html#/tag-prompt");
  // The tag prompt puts itself away.
  ASSERT_TRUE(sh.show("tag-prompt"));
  EXPECT_EQ(sh.is_visible("tag-prompt"), true);
  EXPECT_EQ(page_invoke(tag->view, "hide_tag_prompt_window", "{}"), J(R"({"ok":true,"value":null})"));
  EXPECT_EQ(sh.is_visible("tag-prompt"), false);

  // A message dialog over the calling window answers when the user closes it.
  sh.install_dialogs();
  auto asked = start_js(main->view, R"(
    return await window.webkit.messageHandlers.parvix.postMessage(
      {cmd: 'plugin:dialog|message', args: {message: 'Delete it?', title: 'Parvix', kind: 'warning',
                                            okButtonLabel: 'Delete', cancelButtonLabel: 'Keep'}});)");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(run_until([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
      if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) dialog = GTK_WIDGET(t->data);
    g_list_free(tops);
    return dialog != nullptr;
  }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), main->window);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return asked->done; }));
  EXPECT_EQ(json::Sorted::parse(asked->result), J(R"({"ok":true,"value":false})"));

  // Program events reach the pages.
  call_js(main->view, "window.__seen = []; window.__parvixDispatchEvent = (n, p) => window.__seen.push([n, p]); return 0;");
  f.events.emit("pipeline:log", json::Value{{"line", "one"}});
  std::string seen = call_js(main->view, R"(
    await new Promise((resolve) => { const c = () => window.__seen.length ? resolve() : setTimeout(c, 10); c(); });
    return window.__seen;)");
  EXPECT_EQ(seen, R"([["pipeline:log",{"line":"one"}]])");

  // The policy keeps out injected remote and inline scripts.
  std::string foreign_url = foreign.base_url() + "/evil.js";
  std::string blocked = call_js(main->view, R"(
    const remote = document.createElement('script');
    remote.src = )" + json::dump_compact(json::Ordered(foreign_url)) + R"(;
    const failed = new Promise((resolve) => { remote.onerror = () => resolve('error'); remote.onload = () => resolve('load'); });
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.body.append(remote, inline);
    const outcome = await failed;
    return [outcome, window.__foreignRan === true, window.__inlineRan === true];)");
  EXPECT_EQ(blocked, R"(["error",false,false])");

  // Navigations away from our scheme do not happen; new windows go to the opener.
  call_js(main->view, "location.href = " + json::dump_compact(json::Ordered(foreign.base_url() + "/nav")) + "; return 0;");
  call_js(main->view, "window.open(" + json::dump_compact(json::Ordered(foreign.base_url() + "/popup")) + "); return 0;");
  // A round trip through the page after both attempts.
  EXPECT_EQ(page_invoke(main->view, "get_app_version", "{}"), J(R"({"ok":true,"value":"0.3.111"})"));
  EXPECT_STREQ(webkit_web_view_get_uri(main->view), "parvix-app://localhost/index.html#/onboarding");
  EXPECT_EQ(sh.windows().size(), 2u);
  EXPECT_EQ(foreign.request_count(), 0u);
  for (const auto& o : f.opened) EXPECT_TRUE(o.starts_with("external:http://127.0.0.1:")) << o;

  // A snapshot of the main window shows the front end: its background and dark text.
  struct Snap {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } snap;
  webkit_web_view_get_snapshot(
      main->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer p) {
        auto* s = static_cast<Snap*>(p);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
        s->done = true;
      },
      &snap);
  ASSERT_TRUE(run_until([&] { return snap.done; }));
  ASSERT_NE(snap.surface, nullptr);
  cairo_surface_flush(snap.surface);
  cairo_surface_write_to_png(snap.surface, "shell-main-window.png");
  int sw = cairo_image_surface_get_width(snap.surface);
  int sh_ = cairo_image_surface_get_height(snap.surface);
  int stride = cairo_image_surface_get_stride(snap.surface);
  const unsigned char* data = cairo_image_surface_get_data(snap.surface);
  ASSERT_GT(sw, 100);
  ASSERT_GT(sh_, 100);
  auto pixel = [&](int px, int py) {
    const unsigned char* p = data + py * stride + px * 4;  // BGRA
    return std::array<int, 3>{p[2], p[1], p[0]};
  };
  EXPECT_EQ(pixel(sw - 5, sh_ - 5), (std::array<int, 3>{0xf8, 0xfa, 0xfc}));
  int dark = 0;
  for (int py = 0; py < sh_; ++py)
    for (int px = 0; px < sw; ++px) {
      auto c = pixel(px, py);
      if (c[0] + c[1] + c[2] < 200) ++dark;
    }
  EXPECT_GT(dark, 50) << "no text painted";
  cairo_surface_destroy(snap.surface);

  f.app.set_windows(nullptr);
}

// Listening TCP sockets of one process, from its descriptors and the kernel's table.
std::size_t listening_sockets(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = std::filesystem::read_symlink(e.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::size_t count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (state == "0A" && inodes.contains(inode)) ++count;
    }
  }
  return count;
}

// A session bus of our own, so the program's single-instance check sees only
// the instances of this test.
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = "--print-address=" + std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

struct Child {
  pid_t pid = -1;
  int out = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

// Starts parvix-ui with `args`, its standard output on a pipe.
void spawn_program(Child& c, const std::vector<std::string>& args) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // No accessibility bus: its launcher would outlive the test.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    std::vector<std::string> all = {PARVIX_UI_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
}

// Checks a condition of another process until it holds (bounded, never asserted on).
template <class Pred>
bool poll_until(Pred done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

bool has_x_window(const std::string& display, const std::string& title) {
  std::string cmd = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string all;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  pclose(p);
  return all.find("\"" + title + "\"") != std::string::npos;
}

TEST(Shell, RealProgramWindowsAndLoopbackOnlyWhenAsked) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  testing::TempDir home("parvix-ui-home");
  testing::ScopedEnv env;
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  env.set("DISPLAY", x.display()).set("HOME", home.path().string()).unset("WAYLAND_DISPLAY")
      .set("DBUS_SESSION_BUS_ADDRESS", bus.address()).unset("PARVIX_IPC_TOKEN_FILE").unset("PARVIX_DB_PATH");
  auto token_file = home.path() / "Documents" / "parvix-ui.ipc-token";

  {
    // Without --ipc-http: windows, and no listening socket nor token file.
    Child c;
    spawn_program(c, {});
    // Titled "Jorv Parvix", then by the set-up and the front end after the version.
    const std::string version = app_config().version;
    ASSERT_TRUE(poll_until([&] {
      return has_x_window(x.display(), "Jorv Parvix") || has_x_window(x.display(), "Jorv Parvix v" + version) ||
             has_x_window(x.display(), "Parvix v" + version);
    }));
    EXPECT_EQ(listening_sockets(c.pid), 0u);
    EXPECT_FALSE(std::filesystem::exists(token_file));
  }
  {
    // With it: the address line, and the windows answer through the transport.
    Child c;
    spawn_program(c, {"--ipc-http"});
    // Log lines come first on standard output; the address line follows.
    std::string line;
    for (bool more = true; more && !line.starts_with("ipc-http: ");) {
      line.clear();
      char ch;
      while ((more = read(c.out, &ch, 1) == 1) && ch != '\n') line += ch;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(ipc-http: http://127\.0\.0\.1:(\d+)/)"))) << line;
    ASSERT_TRUE(std::filesystem::exists(token_file));
    EXPECT_EQ(std::filesystem::status(token_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream tf(token_file);
    std::string token;
    tf >> token;
    httplib::Client cli("127.0.0.1", std::stoi(m[1]));
    httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    auto ask = [&](const std::string& cmd, const std::string& body) {
      auto r = cli.Post(("/ipc/" + cmd).c_str(), auth, body, "application/json");
      return r ? std::to_string(r->status) + " " + r->body : std::string("no answer");
    };
    EXPECT_EQ(ask("plugin:window|get_all_windows", "{}"), R"(200 ["main","tag-prompt"])");
    EXPECT_EQ(ask("plugin:window|is_visible", R"({"label":"main"})"), "200 true");
    EXPECT_EQ(ask("plugin:window|is_visible", R"({"label":"tag-prompt"})"), "200 false");
    EXPECT_EQ(ask("plugin:window|title", R"({"label":"tag-prompt"})"), R"(200 "Tag Prompt")");
    for (auto [query, label, answer] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"is_decorated", "main", "true"},          {"is_resizable", "main", "true"},
             {"is_decorated", "tag-prompt", "false"},   {"is_resizable", "tag-prompt", "false"},
             {"is_always_on_top", "tag-prompt", "true"}, {"is_always_on_top", "main", "false"}})
      EXPECT_EQ(ask("plugin:window|" + query, R"({"label":")" + label + R"("})"), "200 " + answer) << query << label;
    EXPECT_EQ(ask("plugin:window|is_focused", R"({"label":"nowhere"})"), R"(400 "window not found: nowhere")");
    EXPECT_EQ(ask("plugin:deep-link|get_current", "{}"), "200 null");

    // A second launch with a link hands it to the running program and ends.
    Child second;
    spawn_program(second, {"parvix://deals/k"});
    int status = -1;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ask("plugin:deep-link|get_current", "{}"), R"(200 ["parvix://deals/k"])");
  }
}

}  // namespace
}  // namespace parvix::desktop
