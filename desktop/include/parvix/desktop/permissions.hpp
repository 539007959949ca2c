#pragma once
// The permissions of the pages for the built-in commands ("plugin:<module>|<command>"):
// one capability for the windows "main" and "tag-prompt", local pages only,
// resolved into a table of allowed commands. The program's own commands are
// not subject to it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvix/desktop/command.hpp"

namespace parvix::desktop {

// Where the calling page comes from: the embedded front end, or anything else.
enum class PageOrigin { Local, Remote };

struct AllowedCommand {
  std::string_view module;   // "window", "opener", "deep-link", …
  std::string_view command;  // the part after the vertical bar
};

// The 121 allowed built-in commands.
std::span<const AllowedCommand> allowed_builtin_commands() noexcept;

// True for names of the form "plugin:<module>|<command>".
bool is_builtin_command(std::string_view name) noexcept;

// The entry that lets this window call this built-in command, or none.
std::optional<AclEntry> resolve_permission(std::string_view name, std::string_view window_label,
                                           PageOrigin origin);

std::string acl_denied_text(std::string_view name);

// The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url) noexcept;
std::string opener_denied_text(std::string_view url);

}  // namespace parvix::desktop
