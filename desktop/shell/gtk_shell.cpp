// The GTK and WebKitGTK shell of parvix-ui.
#include "shell/gtk_shell.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <filesystem>

#include "parvix/desktop/assets.hpp"
#include "parvix/desktop/permissions.hpp"

namespace parvix::desktop::shell {

namespace {

struct MessageContext {
  GtkShell* shell;
  ShellWindow* window;
};

// Answers one script message with the envelope the page's client unwraps.
void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const std::string& json_text) {
  std::string envelope = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + json_text + "}";
  JSCValue* value = jsc_value_new_from_json(ctx, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string js_string(std::string_view s) { return json::dump_compact(json::Ordered(std::string(s))); }

}  // namespace

GtkShell::GtkShell(const AppConfig& config, Bridge& bridge, EventBus& events)
    : config_(config), bridge_(bridge), events_(events) {
  open_external_ = [](const std::string& url) {
    auto open = default_plugin_services().open;
    (void)open(url);
  };
}

GtkShell::~GtkShell() {
  *alive_ = false;
  if (subscription_) events_.unsubscribe(subscription_);
  for (auto& w : windows_)
    if (w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
  if (context_) g_object_unref(context_);
}

std::string GtkShell::page_url(const WindowConfig& w) { return std::string(kAssetOrigin) + "/" + w.url; }

bool GtkShell::is_local_page(std::string_view uri) {
  std::string prefix = std::string(kAssetOrigin) + "/";
  return uri.starts_with(prefix);
}

void GtkShell::create_windows() {
  // One web context for every window, with our scheme registered as secure
  // (storage, module scripts) and its responses carrying the policy.
  context_ = webkit_web_context_new();
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // The default window icon: the front end's own icon file.
  if (auto icon = lookup_asset("/favicon.ico")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->data()), icon->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
    }
    g_object_unref(loader);
  }

  for (const auto& cfg : config_.windows) {
    auto w = std::make_unique<ShellWindow>();
    w->shell = this;
    w->label = cfg.label;
    w->always_on_top = cfg.always_on_top;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandler, nullptr);
    auto* mctx = new MessageContext{this, w.get()};
    g_signal_connect_data(ucm, "script-message-with-reply-received::parvix", G_CALLBACK(&GtkShell::on_message),
                          mctx, [](gpointer p, GClosure*) { delete static_cast<MessageContext*>(p); },
                          GConnectFlags(0));

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                           "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(w->view, "create", G_CALLBACK(&GtkShell::on_create), this);

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, cfg.title.c_str());
    gtk_window_set_default_size(w->window, cfg.width, cfg.height);
    gtk_window_set_resizable(w->window, cfg.resizable);
    gtk_window_set_decorated(w->window, cfg.decorations);
    gtk_window_set_keep_above(w->window, cfg.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, cfg.skip_taskbar);
    gtk_window_set_skip_pager_hint(w->window, cfg.skip_taskbar);
    if (cfg.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (cfg.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w->window));
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(w->window), rgba);
      gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), w.get());
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), w.get());
    gtk_widget_show(GTK_WIDGET(w->view));
    if (cfg.maximized) gtk_window_maximize(w->window);
    if (cfg.visible) gtk_widget_show(GTK_WIDGET(w->window));
    else gtk_widget_realize(GTK_WIDGET(w->window));

    webkit_web_view_load_uri(w->view, page_url(cfg).c_str());
    windows_.push_back(std::move(w));
  }

  // Every event reaches every window's page, on the main loop.
  std::weak_ptr<bool> alive = alive_;
  subscription_ = events_.subscribe([this, alive](const Event& e) {
    bridge_.app().run_on_main([this, alive, e] {
      if (auto a = alive.lock(); a && *a) deliver_event(e);
    });
  });
}

void GtkShell::deliver_event(const Event& e) {
  std::string script = "window.__parvixDispatchEvent && window.__parvixDispatchEvent(" + js_string(e.name) + "," +
                       e.payload_json + ")";
  for (auto& w : windows_) {
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri || !is_local_page(uri)) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(path ? path : "/");
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto size = static_cast<gint64>(asset->body.size());
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) {
  auto* mctx = static_cast<MessageContext*>(data);
  GtkShell* self = mctx->shell;
  ShellWindow* window = mctx->window;
  JSCContext* ctx = jsc_value_get_context(value);

  char* text = jsc_value_to_json(value, 0);
  auto doc = core::json::parse(text ? text : "null");
  g_free(text);
  if (!doc || !doc->root.is_object() || !doc->root.contains("cmd") || !doc->root["cmd"].is_string()) {
    answer(reply, ctx, false, js_string("The message is not a command call"));
    return TRUE;
  }
  CommandInvocation inv;
  inv.name = doc->root["cmd"].get<std::string>();
  inv.payload = doc->root.contains("args") ? doc->root["args"] : json::Value();
  inv.window.label = window->label;

  // Only the embedded front end may call; the view's page decides the origin.
  const char* uri = webkit_web_view_get_uri(window->view);
  PageOrigin origin = uri && is_local_page(uri) ? PageOrigin::Local : PageOrigin::Remote;
  if (origin != PageOrigin::Local) {
    answer(reply, ctx, false, js_string(fmt::format("Command {} not allowed from this page", inv.name)));
    return TRUE;
  }

  // The reply may come from a worker thread; it is answered on the main loop.
  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  AppHandle& app = self->bridge_.app();
  inv.reply = ReplyHandle([&app, reply, ctx](bool ok, std::string json_text) {
    app.run_on_main([reply, ctx, ok, json_text = std::move(json_text)] {
      answer(reply, ctx, ok, json_text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  });
  self->bridge_.invoke(std::move(inv), origin);
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_local_page(target) || target == "about:blank" || target == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the program's windows. A new window the user
  // asked for (target=_blank, window.open) or a link the user clicked goes to
  // the desktop's opener when it is a web, mail or phone address.
  bool user_asked = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  webkit_policy_decision_ignore(decision);
  if (user_asked && opener_url_allowed(target) && self->open_external_) self->open_external_(target);
  return TRUE;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkShell::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // The window always stays; what the close means is the program's choice.
  if (w->shell && w->shell->on_close_) {
    w->shell->on_close_(w->label);
    return TRUE;
  }
  if (w->label == "main") {
    // Closing the main window ends the program.
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
    else gtk_main_quit();
    return TRUE;
  }
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (w->shell && w->shell->on_focus_) w->shell->on_focus_(w->label);
  return FALSE;
}

bool GtkShell::focus(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_window_present(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return true;
}

bool GtkShell::minimize(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_window_iconify(w->window);
  return true;
}

bool GtkShell::run_script(std::string_view label, std::string_view script) {
  auto* w = find_mut(label);
  if (!w) return false;
  std::string text(script);
  webkit_web_view_evaluate_javascript(w->view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

std::optional<int> GtkShell::outer_width(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (!gdk) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return r.width * gdk_window_get_scale_factor(gdk);
}

bool GtkShell::move(std::string_view label, int x, int y) {
  auto* w = find_mut(label);
  if (!w) return false;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  gtk_window_move(w->window, x / std::max(scale, 1), y / std::max(scale, 1));
  return true;
}

std::optional<int> GtkShell::primary_monitor_width() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return r.width * gdk_monitor_get_scale_factor(monitor);
}

const ShellWindow* GtkShell::find(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

ShellWindow* GtkShell::find_mut(std::string_view label) { return const_cast<ShellWindow*>(find(label)); }

bool GtkShell::show(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_window_present(w->window);
  return true;
}

bool GtkShell::hide(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_widget_hide(GTK_WIDGET(w->window));
  return true;
}

bool GtkShell::maximize(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_window_maximize(w->window);
  return true;
}

bool GtkShell::set_title(std::string_view label, std::string_view title) {
  auto* w = find_mut(label);
  if (!w) return false;
  gtk_window_set_title(w->window, std::string(title).c_str());
  return true;
}

std::optional<std::string> GtkShell::title(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  const char* t = gtk_window_get_title(w->window);
  return std::string(t ? t : "");
}

std::optional<bool> GtkShell::is_visible(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

std::optional<bool> GtkShell::is_maximized(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_window_is_maximized(w->window) != FALSE;
}

std::optional<std::pair<int, int>> GtkShell::inner_size(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  return std::pair{width, height};
}

bool GtkShell::toggle_maximize(std::string_view label) {
  auto* w = find_mut(label);
  if (!w) return false;
  if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
  else gtk_window_maximize(w->window);
  return true;
}

std::optional<std::string> GtkShell::query(std::string_view label, std::string_view what) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(w->window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  auto size = [](int width, int height) { return fmt::format(R"({{"width":{},"height":{}}})", width, height); };
  auto position = [](int x, int y) { return fmt::format(R"({{"x":{},"y":{}}})", x, y); };
  if (what == "is_focused") return flag(gtk_window_is_active(w->window));
  if (what == "is_minimized") return flag(state & GDK_WINDOW_STATE_ICONIFIED);
  if (what == "is_fullscreen") return flag(state & GDK_WINDOW_STATE_FULLSCREEN);
  if (what == "is_decorated") return flag(gtk_window_get_decorated(w->window));
  if (what == "is_resizable") return flag(gtk_window_get_resizable(w->window));
  if (what == "is_always_on_top") return flag(w->always_on_top);
  if (what == "is_closable" || what == "is_maximizable" || what == "is_minimizable") return flag(true);
  if (what == "is_enabled") return flag(gtk_widget_is_sensitive(widget));
  if (what == "scale_factor") return std::to_string(gtk_widget_get_scale_factor(widget));
  if (what == "outer_size") {
    if (!gdk) return size(0, 0);
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return size(r.width, r.height);
  }
  if (what == "inner_position" || what == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w->window, &x, &y);
    return position(x, y);
  }
  if (what == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return std::string(dark ? "\"dark\"" : "\"light\"");
  }
  return std::nullopt;
}

std::optional<bool> GtkShell::is_decorated(std::string_view label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_window_get_decorated(w->window) != FALSE;
}

std::optional<bool> GtkShell::is_resizable(std::string_view label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_window_get_resizable(w->window) != FALSE;
}

std::optional<bool> GtkShell::is_always_on_top(std::string_view label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return w->always_on_top;
}

std::optional<bool> GtkShell::skips_taskbar(std::string_view label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_window_get_skip_taskbar_hint(w->window) != FALSE;
}

}  // namespace parvix::desktop::shell

namespace parvix::desktop::shell {

namespace {

// The dialog options: under "options", or the payload itself.
const json::Value& dialog_options(const CommandInvocation& inv) {
  static const json::Value empty = json::Value::object();
  if (!std::holds_alternative<json::Value>(inv.payload)) return empty;
  const auto& p = std::get<json::Value>(inv.payload);
  if (!p.is_object()) return empty;
  if (auto it = p.find("options"); it != p.end() && it->is_object()) return *it;
  return p;
}

std::string option_text(const json::Value& o, const char* key, std::string fallback = {}) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool option_flag(const json::Value& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

void answer_json(CommandInvocation& inv, const json::Value& v) {
  inv.reply.resolve(json::dump_compact(json::to_ordered(v)));
}

}  // namespace

void GtkShell::install_dialogs() {
  bridge_.set_dialogs([this](CommandInvocation&& inv) { show_message_dialog(std::move(inv)); },
                      [this](CommandInvocation&& inv) { show_file_dialog(std::move(inv), false); },
                      [this](CommandInvocation&& inv) { show_file_dialog(std::move(inv), true); });
}

void GtkShell::show_message_dialog(CommandInvocation&& inv) {
  const json::Value& o = dialog_options(inv);
  std::string kind = option_text(o, "kind", "info");
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  const ShellWindow* parent = find(inv.window.label);
  GtkWidget* dialog = gtk_message_dialog_new(parent ? parent->window : nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", option_text(o, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), option_text(o, "title", config_.product_name).c_str());
  std::string cancel = option_text(o, "cancelButtonLabel");
  if (!cancel.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), option_text(o, "okButtonLabel", "OK").c_str(), GTK_RESPONSE_OK);
  auto* owned = new CommandInvocation(std::move(inv));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     std::unique_ptr<CommandInvocation> inv(static_cast<CommandInvocation*>(p));
                     answer_json(*inv, response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   owned);
  gtk_widget_show(dialog);
}

void GtkShell::show_file_dialog(CommandInvocation&& inv, bool save) {
  const json::Value& o = dialog_options(inv);
  bool directory = !save && option_flag(o, "directory");
  bool multiple = !save && option_flag(o, "multiple");
  const ShellWindow* parent = find(inv.window.label);
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      option_text(o, "title", save ? "Save" : "Open").c_str(), parent ? parent->window : nullptr, action,
      save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  std::string default_path = option_text(o, "defaultPath");
  if (!default_path.empty()) {
    std::filesystem::path p(default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, option_text(f, "name", "Files").c_str());
      if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
        for (const auto& e : *ex)
          if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  struct Pending {
    CommandInvocation inv;
    bool multiple;
  };
  auto* pending = new Pending{std::move(inv), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                     json::Value result;  // null: cancelled
                     if (response == GTK_RESPONSE_ACCEPT) {
                       json::Value paths = json::Value::array();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* f = files; f; f = f->next) {
                         paths.push_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       if (pending->multiple) result = paths;
                       else if (!paths.empty()) result = paths[0];
                     }
                     answer_json(pending->inv, result);
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace parvix::desktop::shell
