#pragma once
// The pieces of parvix-ui's set-up that run once its loop has started: the
// deep-link listener, the main window's title and reveal, and the resource
// folder's model copies offered to the runtimes.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/desktop/app_handle.hpp"

namespace parvix::desktop {

// ---- deep links
// A URL as it may be logged: its user info, query and fragment replaced by
// "[redacted]" (sign-in returns carry their code and state there).
std::string redact_url_for_log(std::string_view url);
// One "deep-link://new-url" payload: a JSON array of URLs, each logged and
// offered to both handlers in order; any other payload is ignored.
void handle_deep_link_payload(AppHandle& app, const core::json::Value& payload);
// Acts only on "parvix://oauth/salesforce…" returns.
void handle_salesforce_oauth_deep_link(AppHandle& app, const std::string& url);
namespace deal_deep_link {
// Acts only on "parvix://deals/<key>": brings the main window forward.
void handle(AppHandle& app, const std::string& url);
}  // namespace deal_deep_link
// Registers the listener on "deep-link://new-url" for the life of the program.
void listen_for_deep_links(AppHandle& app);

// ---- title and reveal
// "Jorv Parvix v" and the package version.
std::string main_window_title(std::string_view version);
// Waits for the front end's "ui-ready" signal up to the bound; true when it
// came. Tests replace it so no real time passes.
using ReadyWait = std::function<bool(std::shared_future<void> ready, std::chrono::milliseconds bound)>;
ReadyWait default_ready_wait();
inline constexpr std::chrono::milliseconds kRevealBound{500};
// One line on standard error (not a log line); tests capture them.
using DebugLine = std::function<void(const std::string&)>;
DebugLine stderr_debug_line();
// Titles "main" and, on the runtime, maximises it once the front end is ready
// or the bound has passed. Called on the main loop.
void title_and_reveal_main_window(AppHandle& app, ReadyWait wait = default_ready_wait(),
                                  DebugLine line = stderr_debug_line());

// ---- resources
// The folder of the program's bundled resources: beside the executable.
std::filesystem::path resource_dir();
// Points the embedding library's cache and PARVIX_FOUNDRY_CORE_PATH at the
// bundled copies whose markers exist.
void use_bundled_runtimes(const std::filesystem::path& resources);
inline constexpr std::string_view kEmbeddingCacheVariable = "HF_HOME";
inline constexpr std::string_view kEmbeddingModelCacheFolder = "models--BAAI--bge-small-en-v1.5";

}  // namespace parvix::desktop

namespace parvix::desktop {

// What the set-up hook needs of the shell; absent parts are skipped.
struct SetupSteps {
  // Installs the application menu.
  std::function<void()> install_menu;
  // Builds the tray (or decides there is none); an error ends start-up.
  std::function<std::expected<void, std::string>()> build_tray;
  ReadyWait ready_wait = default_ready_wait();
  DebugLine debug_line = stderr_debug_line();
  std::filesystem::path resources = resource_dir();
};
// The set-up hook, once, on the main loop: menu, deep links, title and
// reveal, bundled runtimes, background services, tray, boot work.
std::expected<void, std::string> run_setup_hook(AppHandle& app, SetupSteps steps);

}  // namespace parvix::desktop
