#pragma once
// The embedded front end: the built files, Brotli-compressed at build time,
// their lookup and the serving rules both transports share.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvix::desktop {

struct PackedAsset {
  std::string_view key;  // "/index.html", "/assets/index-<hash>.js", …
  std::string_view content_type;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t expanded_size;
};

// The table, sorted by key (generated).
std::span<const PackedAsset> packed_assets() noexcept;
// 'sha256-…' of each inline script of index.html (generated).
std::span<const std::string_view> inline_script_hashes() noexcept;

// The expanded bytes of the asset with exactly this key; expanded on every call.
std::optional<std::string> lookup_asset(std::string_view key);

struct ServedAsset {
  std::string key;
  std::string content_type;
  std::string body;
};

// Serving rules: the path of the request is the key ("/" means "/index.html");
// an absent key is tried with ".html", then "/index.html" appended, and finally
// the page "/index.html" itself, so any other path loads the single page.
// Query and fragment are not part of the path.
std::optional<ServedAsset> serve_asset(std::string_view path);

// The content security policy of every served page: scripts only from the
// program's own origin and the recorded inline scripts, no remote loads.
std::string content_security_policy();

}  // namespace parvix::desktop
