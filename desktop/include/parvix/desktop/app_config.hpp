#pragma once
// The program's application configuration: identity, version, its two windows,
// the deep-link scheme and the update source, fixed at build time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::desktop {

struct WindowConfig {
  std::string label;
  std::string url;  // path of the embedded page, with its route fragment
  std::string title;
  int width = 0;
  int height = 0;
  bool center = false;
  bool maximized = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct UpdaterConfig {
  // Tried in order; {{target}} and {{arch}} are replaced before fetching.
  // Empty when the build names no update host: checks then report no source.
  std::vector<std::string> endpoints;
  // Base64 of the two-line minisign public key file.
  std::string pubkey;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release, without the hyphen
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// A semantic version "1.2.3" with an optional "-pre" and "+build"; none when
// the text does not parse.
std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive like strcmp; build metadata does not count.
int compare_semver(const SemVer& a, const SemVer& b);

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  std::string dev_url;  // development server of the front end
  UpdaterConfig updater;

  const WindowConfig* window(std::string_view label) const;
};

// The configuration of this build; the update endpoints and key come from the
// build's settings (PARVIX_UPDATE_ENDPOINTS / PARVIX_UPDATE_PUBKEY at CMake time).
const AppConfig& app_config();

// The URL scheme the embedded front end is served from inside the windows.
inline constexpr std::string_view kAssetScheme = "parvix-app";
inline constexpr std::string_view kAssetOrigin = "parvix-app://localhost";

}  // namespace parvix::desktop
