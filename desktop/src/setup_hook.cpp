// The set-up pieces of parvix-ui: deep links, the main window's title and
// reveal, and the bundled model runtimes.
#include "parvix/desktop/setup_hook.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/background_services.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"

namespace parvix::desktop {

namespace fs = std::filesystem;

namespace {

bool scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An absolute URL: a scheme, a colon, and no white space or control bytes.
bool valid_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i)
    if (!scheme_char(url[i], i == 0)) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Deep links

std::string redact_url_for_log(std::string_view url) {
  std::string out;
  std::size_t cut = url.find_first_of("?#");
  std::string_view head = url.substr(0, cut);
  // User info of an authority ("scheme://user:pass@host").
  if (auto slashes = head.find("://"); slashes != std::string_view::npos) {
    std::size_t start = slashes + 3;
    std::size_t end = head.find('/', start);
    std::string_view authority = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.append(head.substr(0, start)).append("[redacted]@").append(head.substr(start + at + 1));
      head = {};
    }
  }
  out.append(head);
  if (cut != std::string_view::npos) {
    auto hash = url.find('#', cut);
    if (url[cut] == '?') out.append("?[redacted]");
    if (hash != std::string_view::npos) out.append("#[redacted]");
  }
  return out;
}

void handle_deep_link_payload(AppHandle& app, const core::json::Value& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& v : payload) {
    if (!v.is_string() || !valid_url(v.get_ref<const std::string&>())) return;
    urls.push_back(v.get<std::string>());
  }
  for (const auto& url : urls) {
    spdlog::info("Deep link received url={}", redact_url_for_log(url));
    handle_salesforce_oauth_deep_link(app, url);
    deal_deep_link::handle(app, url);
  }
}

void handle_salesforce_oauth_deep_link(AppHandle&, const std::string& url) {
  if (!url.starts_with("parvix://oauth/salesforce")) return;
  // Salesforce sign-in is not part of this build, so no sign-in can be waiting.
  spdlog::warn("No pending Salesforce OAuth receiver");
}

namespace deal_deep_link {

void handle(AppHandle& app, const std::string& url) {
  constexpr std::string_view prefix = "parvix://deals/";
  if (!url.starts_with(prefix) || url.size() == prefix.size()) return;
  app.run_on_main([&app] {
    if (WindowHost* host = app.windows()) host->focus("main");
  });
  // Opening the deal itself needs the cloud deal sync, which this build lacks.
  spdlog::info("deal deep link: opening deals from links is not available in this build");
}

}  // namespace deal_deep_link

void listen_for_deep_links(AppHandle& app) {
  app.events().listen("deep-link://new-url", [&app](const Event& e) {
    auto doc = core::json::parse(e.payload_json);
    if (!doc) return;
    handle_deep_link_payload(app, doc->root);
  });
}

// ---------------------------------------------------------------------------
// Title and reveal

std::string main_window_title(std::string_view version) { return fmt::format("Jorv Parvix v{}", version); }

ReadyWait default_ready_wait() {
  return [](std::shared_future<void> ready, std::chrono::milliseconds bound) {
    return ready.wait_for(bound) == std::future_status::ready;
  };
}

DebugLine stderr_debug_line() {
  return [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
}

void title_and_reveal_main_window(AppHandle& app, ReadyWait wait, DebugLine line) {
  WindowHost* host = app.windows();
  if (!host || !host->is_visible("main").has_value()) {
    line("[WINDOW DEBUG] Could not find main window!");
    return;
  }
  if (!host->set_title("main", main_window_title(app.config().version)))
    line("[WINDOW DEBUG] set_title failed: the window \"main\" is gone");

  // The first "ui-ready" fires the signal; later ones find the slot empty.
  auto slot = std::make_shared<std::mutex>();
  auto signal = std::make_shared<std::optional<std::promise<void>>>(std::promise<void>());
  std::shared_future<void> ready = (*signal)->get_future().share();
  auto token = app.events().listen("ui-ready", [slot, signal](const Event&) {
    std::optional<std::promise<void>> taken;
    {
      std::lock_guard lock(*slot);
      taken.swap(*signal);
    }
    if (taken) taken->set_value();
  });

  app.runtime().post([&app, wait = std::move(wait), line = std::move(line), ready, token] {
    bool came = wait(ready, kRevealBound);
    app.events().unsubscribe(token);
    line(came ? "[WINDOW DEBUG] ui-ready received, maximize() starting..."
              : "[WINDOW DEBUG] ui-ready timed out after 500ms; maximize() anyway");
    auto done = std::make_shared<std::promise<bool>>();
    auto maximized = done->get_future();
    app.run_on_main([&app, done] {
      WindowHost* h = app.windows();
      done->set_value(h && h->maximize("main"));
    });
    line(maximized.get() ? "[WINDOW DEBUG] maximize() returned Ok"
                         : "[WINDOW DEBUG] maximize() failed: the window \"main\" is gone");
  });
}

// ---------------------------------------------------------------------------
// Resources

fs::path resource_dir() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

void use_bundled_runtimes(const fs::path& resources) {
  if (resources.empty()) return;
  std::error_code ec;
  const fs::path embeddings = resources / "resources" / "embeddings";
  const fs::path marker = embeddings / kEmbeddingModelCacheFolder / "refs" / "main";
  if (fs::exists(marker, ec)) {
    ::setenv(std::string(kEmbeddingCacheVariable).c_str(), embeddings.c_str(), 1);
    spdlog::info("Using bundled embedding model cache cache_dir={}", embeddings.string());
  } else {
    spdlog::debug(
        "Bundled embedding model not found in the resources; the embedder downloads it on first use expected={}",
        marker.string());
  }
  const fs::path foundry = resources / "resources" / "foundry";
  const fs::path foundry_marker = foundry / "Microsoft.AI.Foundry.Local.Core.dll";
  if (fs::exists(foundry_marker, ec)) {
    ::setenv("PARVIX_FOUNDRY_CORE_PATH", foundry.c_str(), 1);
    spdlog::info("Using bundled Foundry Local runtime runtime_dir={}", foundry.string());
  } else {
    spdlog::debug("Bundled Foundry Local runtime not found expected={}", foundry_marker.string());
  }
}

}  // namespace parvix::desktop

namespace parvix::desktop {

std::expected<void, std::string> run_setup_hook(AppHandle& app, SetupSteps steps) {
  if (steps.install_menu) steps.install_menu();
  listen_for_deep_links(app);
  title_and_reveal_main_window(app, std::move(steps.ready_wait), std::move(steps.debug_line));
  use_bundled_runtimes(steps.resources);
  start_background_services(app);
  if (steps.build_tray) {
    if (auto built = steps.build_tray(); !built) return built;
  }
  start_boot_backfill(app);
  return {};
}

}  // namespace parvix::desktop
