#pragma once
// The registry of the program's named commands, generated at build time from
// the command lists of the owning subsystems (desktop/commands/*.cmds).
//
// A list line is "name sync|async args|none built|pending". A pending command
// resolves and answers "Command <name> is not available in this build". To
// build one, mark it "built" and define its descriptor in the owning
// subsystem's source:
//   namespace parvix::desktop::commands {
//   extern const CommandDescriptor cmd_list_tasks =
//       command<&list_tasks>("list_tasks", ExecutionKind::Async, {"state", "project_id", "filter"});
//   }
// The registry tests hold every name, kind and argument-free command to the
// published lists.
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
