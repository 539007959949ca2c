#pragma once
// The registry of the program's named commands, generated at build time from
// the command lists of the owning subsystems (desktop/commands/*.cmds).
#include <span>
#include <string_view>

#include "parvix/desktop/command.hpp"

namespace parvix::desktop {

// The command of exactly this name, or null. A switch on the length and
// fixed-width compares against constants: no allocation, no lock, no hashing.
const CommandDescriptor* find_command(std::string_view name) noexcept;

// Every registered command, grouped by name length.
std::span<const CommandDescriptor* const> registered_commands() noexcept;

}  // namespace parvix::desktop
