#pragma once
// Small file helpers shared by the settings files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/error.hpp"

namespace parvix::core::files {

// The whole file, or none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` in one step: writes a temp file in the same folder, syncs it
// and renames it over the target, so a reader never sees half a file. Missing
// folders are created with mode 0700; the file gets `mode`.
CoreResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                   std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);

// Creates the folder and its missing parents with mode 0700.
CoreResult<void> create_private_dirs(const std::filesystem::path& dir);

}  // namespace parvix::core::files
