// Routing of page calls and the table of built-in commands the pages may use.
#include "parvix/desktop/bridge.hpp"

#include <atomic>
#include <filesystem>
#include <system_error>

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/command_registry.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/updater.hpp"

namespace parvix::desktop {

namespace fs = std::filesystem;

bool handle_command(CommandInvocation&& inv) {
  const CommandDescriptor* d = find_command(inv.name);
  if (!d) return false;
  d->glue(*d, std::move(inv));
  return true;
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {

const json::Value* arg(const CommandInvocation& inv, std::string_view key) {
  if (!std::holds_alternative<json::Value>(inv.payload)) return nullptr;
  const auto& obj = std::get<json::Value>(inv.payload);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> string_arg(const CommandInvocation& inv, std::string_view key) {
  auto v = arg(inv, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void resolve_json(CommandInvocation& inv, const json::Value& v) {
  inv.reply.resolve(json::dump_compact(json::to_ordered(v)));
}

// The window a window command addresses: its "label" argument, else the caller.
std::string target_label(const CommandInvocation& inv) {
  if (auto l = string_arg(inv, "label")) return *l;
  return inv.window.label;
}

CommandResult<void> spawn_open(const std::string& target) {
  // The target is one argument of xdg-open; no shell sees it.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) {
    std::string text = err ? err->message : "xdg-open could not be started";
    if (err) g_error_free(err);
    return command_error(text);
  }
  return {};
}

CommandResult<void> libnotify_show(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init("Jorv Parvix")) return command_error("Notifications are not available");
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* err = nullptr;
  bool ok = notify_notification_show(n, &err);
  g_object_unref(n);
  if (!ok) {
    std::string text = err ? err->message : "The notification could not be shown";
    if (err) g_error_free(err);
    return command_error(text);
  }
  return {};
}

void restart_in_place() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  // The same program with the same arguments replaces this process.
  std::string cmdline;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) cmdline.append(buf, n);
    std::fclose(f);
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline.size()) {
    auto end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    args.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.push_back(self.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(self.c_str(), argv.data());
}

std::string generic_string(const fs::path& p) { return p.generic_string(); }

}  // namespace

PluginServices default_plugin_services() {
  PluginServices s;
  s.open = spawn_open;
  s.notify = libnotify_show;
  s.restart = restart_in_place;
  return s;
}

Bridge::Bridge(AppHandle& app, PluginServices services) : app_(app), services_(std::move(services)) {
  const AppConfig& cfg = app_.config();

  // app
  add("app|version", [&cfg](CommandInvocation& inv) { resolve_json(inv, cfg.version); });
  add("app|name", [&cfg](CommandInvocation& inv) { resolve_json(inv, cfg.product_name); });
  add("app|identifier", [&cfg](CommandInvocation& inv) { resolve_json(inv, cfg.identifier); });
  add("app|framework_version", [](CommandInvocation& inv) { resolve_json(inv, "parvix-shell 1"); });
  add("app|bundle_type", [](CommandInvocation& inv) { resolve_json(inv, nullptr); });
  add("app|supports_multiple_windows", [](CommandInvocation& inv) { resolve_json(inv, true); });
  add("app|register_listener", [](CommandInvocation& inv) { resolve_json(inv, nullptr); });
  add("app|remove_listener", [](CommandInvocation& inv) { resolve_json(inv, nullptr); });

  // event: the pages keep their own listener tables; an emit reaches every
  // window, every loopback client and the program's own listeners.
  add("event|emit", [this](CommandInvocation& inv) {
    auto name = string_arg(inv, "event");
    if (!name || name->empty()) return inv.reply.reject_text("invalid args `event` for command `emit`: missing event name");
    auto payload = arg(inv, "payload");
    app_.events().emit(*name, payload ? *payload : json::Value());
    resolve_json(inv, nullptr);
  });
  add("event|emit_to", [this](CommandInvocation& inv) {
    auto name = string_arg(inv, "event");
    if (!name || name->empty())
      return inv.reply.reject_text("invalid args `event` for command `emit_to`: missing event name");
    auto payload = arg(inv, "payload");
    app_.events().emit(*name, payload ? *payload : json::Value());
    resolve_json(inv, nullptr);
  });
  auto next_listener = std::make_shared<std::atomic<std::int64_t>>(1);
  add("event|listen", [next_listener](CommandInvocation& inv) { resolve_json(inv, (*next_listener)++); });
  add("event|unlisten", [](CommandInvocation& inv) { resolve_json(inv, nullptr); });

  // window: queries, maximize and set_title; nothing else changes a window.
  auto with_window = [this](CommandInvocation& inv, auto fn) {
    WindowHost* host = app_.windows();
    auto label = target_label(inv);
    if (!host) return inv.reply.reject_text(fmt::format("window not found: {}", label));
    fn(*host, label);
  };
  add("window|maximize", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      if (!h.maximize(l)) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, nullptr);
    });
  });
  add("window|set_title", [with_window](CommandInvocation& inv) {
    auto title = string_arg(inv, "value");
    if (!title) return inv.reply.reject_text("invalid args `value` for command `set_title`: missing title");
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      if (!h.set_title(l, *title)) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, nullptr);
    });
  });
  add("window|title", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      auto t = h.title(l);
      if (!t) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, *t);
    });
  });
  add("window|is_visible", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      auto v = h.is_visible(l);
      if (!v) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, *v);
    });
  });
  add("window|is_maximized", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      auto v = h.is_maximized(l);
      if (!v) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, *v);
    });
  });
  add("window|inner_size", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      auto v = h.inner_size(l);
      if (!v) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, json::Value{{"width", v->first}, {"height", v->second}});
    });
  });
  add("window|internal_toggle_maximize", [with_window](CommandInvocation& inv) {
    with_window(inv, [&](WindowHost& h, const std::string& l) {
      if (!h.toggle_maximize(l)) return inv.reply.reject_text(fmt::format("window not found: {}", l));
      resolve_json(inv, nullptr);
    });
  });
  for (const char* q : {"is_focused", "is_minimized", "is_fullscreen", "is_decorated", "is_resizable",
                        "is_always_on_top", "is_closable", "is_maximizable", "is_minimizable", "is_enabled",
                        "scale_factor", "outer_size", "inner_position", "outer_position", "theme"}) {
    add(std::string("window|") + q, [with_window, what = std::string(q)](CommandInvocation& inv) {
      with_window(inv, [&](WindowHost& h, const std::string& l) {
        auto v = h.query(l, what);
        if (!v) return inv.reply.reject_text(fmt::format("window not found: {}", l));
        inv.reply.resolve(*v);
      });
    });
  }
  add("window|get_all_windows", [this](CommandInvocation& inv) {
    json::Value labels = json::Value::array();
    if (app_.windows())
      for (const auto& w : app_.config().windows) labels.push_back(w.label);
    resolve_json(inv, labels);
  });

  // opener: URLs inside the scope, and "Show in file manager" for a path.
  add("opener|open_url", [this](CommandInvocation& inv) {
    auto url = string_arg(inv, "url");
    if (!url) return inv.reply.reject_text("invalid args `url` for command `open_url`: missing url");
    if (!opener_url_allowed(*url)) return inv.reply.reject_text(opener_denied_text(*url));
    auto r = services_.open(*url);
    if (!r) return inv.reply.reject_text(r.error());
    resolve_json(inv, nullptr);
  });
  add("opener|reveal_item_in_dir", [this](CommandInvocation& inv) {
    auto path = string_arg(inv, "path");
    if (!path || path->empty()) return inv.reply.reject_text("invalid args `path` for command `reveal_item_in_dir`: missing path");
    fs::path p(*path);
    std::error_code ec;
    if (!p.is_absolute() || !fs::exists(p, ec))
      return inv.reply.reject_text(fmt::format("Path does not exist: {}", *path));
    // The folder that holds the item opens in the file manager.
    fs::path folder = fs::is_directory(p, ec) ? p : p.parent_path();
    auto r = services_.open(folder.string());
    if (!r) return inv.reply.reject_text(r.error());
    resolve_json(inv, nullptr);
  });

  // path: pure path arithmetic.
  add("path|basename", [](CommandInvocation& inv) {
    auto p = string_arg(inv, "path").value_or("");
    auto name = fs::path(p).filename().string();
    if (auto ext = string_arg(inv, "ext"); ext && name.ends_with(*ext)) name.resize(name.size() - ext->size());
    resolve_json(inv, name);
  });
  add("path|dirname", [](CommandInvocation& inv) {
    resolve_json(inv, generic_string(fs::path(string_arg(inv, "path").value_or("")).parent_path()));
  });
  add("path|extname", [](CommandInvocation& inv) {
    auto ext = fs::path(string_arg(inv, "path").value_or("")).extension().string();
    if (ext.empty()) return inv.reply.reject_text("path does not have an extension");
    resolve_json(inv, ext.substr(1));
  });
  add("path|is_absolute", [](CommandInvocation& inv) {
    resolve_json(inv, fs::path(string_arg(inv, "path").value_or("")).is_absolute());
  });
  add("path|normalize", [](CommandInvocation& inv) {
    resolve_json(inv, generic_string(fs::path(string_arg(inv, "path").value_or("")).lexically_normal()));
  });
  add("path|join", [](CommandInvocation& inv) {
    fs::path out;
    if (auto parts = arg(inv, "paths"); parts && parts->is_array())
      for (const auto& p : *parts)
        if (p.is_string()) out /= p.get<std::string>();
    resolve_json(inv, generic_string(out.lexically_normal()));
  });

  // process: restart in place; exit is not granted.
  add("process|restart", [this](CommandInvocation& inv) {
    resolve_json(inv, nullptr);
    auto restart = services_.restart;
    app_.run_on_main([restart] {
      if (restart) restart();
    });
  });

  // deep links the program was opened with.
  add("deep-link|get_current", [this](CommandInvocation& inv) {
    std::lock_guard lock(deep_links_mu_);
    if (deep_links_.empty()) return resolve_json(inv, nullptr);
    resolve_json(inv, deep_links_);
  });

  // notifications: the desktop's notification service; nothing to grant.
  add("notification|is_permission_granted", [](CommandInvocation& inv) { resolve_json(inv, true); });
  add("notification|request_permission", [](CommandInvocation& inv) { resolve_json(inv, "granted"); });
  add("notification|permission_state", [](CommandInvocation& inv) { resolve_json(inv, "granted"); });
  auto notify = [this](CommandInvocation& inv) {
    const json::Value* opts = arg(inv, "options");
    const json::Value& o = opts && opts->is_object() ? *opts : std::get<json::Value>(inv.payload);
    auto text = [&](const char* key) {
      auto it = o.is_object() ? o.find(key) : o.end();
      return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto r = services_.notify(text("title"), text("body"));
    if (!r) return inv.reply.reject_text(r.error());
    resolve_json(inv, nullptr);
  };
  add("notification|notify", notify);
  add("notification|show", notify);

  // dialogs, when the program has windows to show them over.
  add("dialog|message", [this](CommandInvocation& inv) {
    if (!services_.dialog_message) return inv.reply.reject_text("No window to show a dialog over");
    services_.dialog_message(std::move(inv));
  });
  add("dialog|open", [this](CommandInvocation& inv) {
    if (!services_.dialog_open) return inv.reply.reject_text("No window to show a dialog over");
    services_.dialog_open(std::move(inv));
  });
  add("dialog|save", [this](CommandInvocation& inv) {
    if (!services_.dialog_save) return inv.reply.reject_text("No window to show a dialog over");
    services_.dialog_save(std::move(inv));
  });

  // updater: checks a signed manifest; Linux packages are not replaced in place.
  add("updater|check", [this](CommandInvocation& inv) {
    auto owned = std::make_shared<CommandInvocation>(std::move(inv));
    const AppConfig& c = app_.config();
    app_.runtime().post([owned, &c] {
      auto r = check_for_update(c);
      if (!r) return owned->reply.reject_text(r.error());
      owned->reply.resolve(json::dump_compact(json::to_ordered(*r)));
    });
  });
  for (auto name : {"updater|download", "updater|install", "updater|download_and_install"})
    add(name, [](CommandInvocation& inv) { inv.reply.reject_text(std::string(kInstallInPlaceText)); });
}

void Bridge::add(std::string_view module_command, Handler h) { builtins_.emplace(std::string(module_command), std::move(h)); }

void Bridge::set_dialogs(std::function<void(CommandInvocation&&)> message, std::function<void(CommandInvocation&&)> open,
                         std::function<void(CommandInvocation&&)> save) {
  services_.dialog_message = std::move(message);
  services_.dialog_open = std::move(open);
  services_.dialog_save = std::move(save);
}

void Bridge::set_current_deep_links(std::vector<std::string> urls) {
  std::lock_guard lock(deep_links_mu_);
  deep_links_ = std::move(urls);
}

void Bridge::invoke(CommandInvocation&& inv, PageOrigin origin) {
  inv.app = &app_;
  if (is_builtin_command(inv.name)) {
    auto entry = resolve_permission(inv.name, inv.window.label, origin);
    if (!entry) return inv.reply.reject_text(acl_denied_text(inv.name));
    inv.acl = std::move(entry);
    return call_builtin(std::move(inv));
  }
  // Program commands carry no permission entry and are callable from every
  // window of the program. The handler takes the invocation only on a match.
  if (!handle_command(std::move(inv))) inv.reply.reject_text(command_not_found_text(inv.name));
}

void Bridge::call_builtin(CommandInvocation&& inv) {
  auto key = std::string_view(inv.name).substr(7);
  auto it = builtins_.find(key);
  if (it == builtins_.end()) return inv.reply.reject_text(not_available_text(inv.name));
  it->second(inv);
}

}  // namespace parvix::desktop
