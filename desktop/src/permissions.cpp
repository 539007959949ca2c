// The resolved permission table of the built-in commands and its check.
#include "parvix/desktop/permissions.hpp"

#include <array>

#include <fmt/format.h>

namespace parvix::desktop {

namespace {

constexpr std::array kAllowed = std::to_array<AllowedCommand>({
    // app (8)
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"},
    {"app", "framework_version"},
    // deep-link (1)
    {"deep-link", "get_current"},
    // dialog (3): message also serves ask and confirm
    {"dialog", "message"}, {"dialog", "open"}, {"dialog", "save"},
    // event (4)
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    // image (5)
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"}, {"image", "size"},
    // menu (22)
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"}, {"menu", "is_checked"},
    {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"}, {"menu", "popup"}, {"menu", "prepend"},
    {"menu", "remove"}, {"menu", "remove_at"}, {"menu", "set_accelerator"}, {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"}, {"menu", "set_enabled"},
    {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    // notification (16)
    {"notification", "batch"}, {"notification", "cancel"}, {"notification", "check_permissions"},
    {"notification", "create_channel"}, {"notification", "delete_channel"}, {"notification", "get_active"},
    {"notification", "get_pending"}, {"notification", "is_permission_granted"},
    {"notification", "list_channels"}, {"notification", "notify"}, {"notification", "permission_state"},
    {"notification", "register_action_types"}, {"notification", "register_listener"},
    {"notification", "remove_active"}, {"notification", "request_permission"}, {"notification", "show"},
    // opener (2)
    {"opener", "open_url"}, {"opener", "reveal_item_in_dir"},
    // path (8)
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"}, {"path", "join"},
    {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    // process (1): restart only, never exit
    {"process", "restart"},
    // resources (1)
    {"resources", "close"},
    // tray (12)
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    // updater (4)
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},
    // webview (4)
    {"webview", "get_all_webviews"}, {"webview", "internal_toggle_devtools"}, {"webview", "webview_position"},
    {"webview", "webview_size"},
    // window (30): every query, internal_toggle_maximize, maximize and set_title
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "current_monitor"},
    {"window", "cursor_position"}, {"window", "get_all_windows"}, {"window", "inner_position"},
    {"window", "inner_size"}, {"window", "internal_toggle_maximize"}, {"window", "is_always_on_top"},
    {"window", "is_closable"}, {"window", "is_decorated"}, {"window", "is_enabled"}, {"window", "is_focused"},
    {"window", "is_fullscreen"}, {"window", "is_maximizable"}, {"window", "is_maximized"},
    {"window", "is_minimizable"}, {"window", "is_minimized"}, {"window", "is_resizable"},
    {"window", "is_visible"}, {"window", "maximize"}, {"window", "monitor_from_point"},
    {"window", "outer_position"}, {"window", "outer_size"}, {"window", "primary_monitor"},
    {"window", "scale_factor"}, {"window", "scene_identifier"}, {"window", "set_title"}, {"window", "theme"},
    {"window", "title"},
});
static_assert(kAllowed.size() == 121);

constexpr std::array<std::string_view, 2> kWindows = {"main", "tag-prompt"};

}  // namespace

std::span<const AllowedCommand> allowed_builtin_commands() noexcept { return kAllowed; }

bool is_builtin_command(std::string_view name) noexcept { return name.starts_with("plugin:"); }

std::optional<AclEntry> resolve_permission(std::string_view name, std::string_view window_label,
                                           PageOrigin origin) {
  if (!is_builtin_command(name) || origin != PageOrigin::Local) return std::nullopt;
  auto rest = name.substr(7);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  auto module = rest.substr(0, bar);
  auto command = rest.substr(bar + 1);
  bool window_ok = false;
  for (auto w : kWindows) window_ok = window_ok || w == window_label;
  if (!window_ok) return std::nullopt;
  for (const auto& a : kAllowed)
    if (a.module == module && a.command == command)
      return AclEntry{std::string(name), std::string(window_label)};
  return std::nullopt;
}

std::string acl_denied_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool opener_url_allowed(std::string_view url) noexcept {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

std::string opener_denied_text(std::string_view url) { return fmt::format("Not allowed to open url {}", url); }

}  // namespace parvix::desktop
