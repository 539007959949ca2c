#pragma once
// Our small desktop shell on GTK 3 and WebKitGTK: the configured windows, each
// with one web view that loads the embedded front end from our own scheme, the
// script message handler through which its pages call the program, event
// delivery to the pages, and the navigation lock.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"

namespace parvix::desktop::shell {

// The name of the script message handler the pages post to.
inline constexpr const char* kMessageHandler = "parvix";

class GtkShell;

struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool always_on_top = false;
};

class GtkShell final : public WindowHost {
 public:
  // `open_external` receives the http(s), mailto and tel links the pages try
  // to open in a new window; nothing else leaves the program.
  GtkShell(const AppConfig& config, Bridge& bridge, EventBus& events);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Creates every configured window and starts loading its page. Called once,
  // on the main thread, after gtk_init.
  void create_windows();
  // Replaces where link clicks that leave the program go (tests capture them).
  void set_external_opener(std::function<void(const std::string&)> open) { open_external_ = std::move(open); }

  // The dialogs of "plugin:dialog|message", "|open" and "|save", modal over
  // the calling window; each answers when the user closes it.
  void show_message_dialog(CommandInvocation&& inv);
  void show_file_dialog(CommandInvocation&& inv, bool save);
  // Hands the three dialogs to the bridge.
  void install_dialogs();

  const ShellWindow* find(std::string_view label) const;
  const std::vector<std::unique_ptr<ShellWindow>>& windows() const { return windows_; }

  // The page URL of a window: our scheme's origin, "/" and its content path.
  static std::string page_url(const WindowConfig& w);
  // True for a URL of the embedded front end.
  static bool is_local_page(std::string_view uri);

  // WindowHost
  bool show(std::string_view label) override;
  bool hide(std::string_view label) override;
  bool maximize(std::string_view label) override;
  bool set_title(std::string_view label, std::string_view title) override;
  std::optional<std::string> title(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;
  std::optional<std::pair<int, int>> inner_size(std::string_view label) override;
  bool toggle_maximize(std::string_view label) override;
  std::optional<std::string> query(std::string_view label, std::string_view what) override;
  bool focus(std::string_view label) override;
  bool minimize(std::string_view label) override;
  bool run_script(std::string_view label, std::string_view script) override;
  std::optional<int> outer_width(std::string_view label) override;
  bool move(std::string_view label, int x, int y) override;
  std::optional<int> primary_monitor_width() override;

  // What a close request and a focus gain of a window do; by default a close
  // of "main" ends the program and any other window is hidden.
  void set_close_handler(std::function<void(const std::string& label)> h) { on_close_ = std::move(h); }
  void set_focus_handler(std::function<void(const std::string& label)> h) { on_focus_ = std::move(h); }

  // Window state queries beyond the interface.
  std::optional<bool> is_decorated(std::string_view label) const;
  std::optional<bool> is_resizable(std::string_view label) const;
  std::optional<bool> is_always_on_top(std::string_view label) const;
  std::optional<bool> skips_taskbar(std::string_view label) const;

 private:
  ShellWindow* find_mut(std::string_view label);
  void deliver_event(const Event& e);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer window);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer window);

  const AppConfig& config_;
  Bridge& bridge_;
  EventBus& events_;
  EventBus::Token subscription_ = 0;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::function<void(const std::string&)> open_external_;
  std::function<void(const std::string&)> on_close_;
  std::function<void(const std::string&)> on_focus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parvix::desktop::shell
