#pragma once
// Small file helpers shared by the settings files.
#include <cstdint>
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
// folders are created with mode 0700; the file gets `mode`. A failure carries
// the operating system's text as its cause.
CoreResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                   std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write);

// Creates the folder and its missing parents with mode 0700.
CoreResult<void> create_private_dirs(const std::filesystem::path& dir);

// Keeps the text of a settings file that did not read beside it, as
// "<name>.unreadable-<unix seconds>" (0600), so the user's settings are never
// lost when the default takes over. An identical copy is made only once.
struct KeptCopy {
  std::filesystem::path path;
  bool already_kept = false;
};
CoreResult<KeptCopy> keep_unreadable_copy(const std::filesystem::path& path, std::string_view text,
                                          std::int64_t unix_seconds);

}  // namespace parvix::core::files
