// What the tray's items do, its badge texts, and the environment switch.
#include "parvix/desktop/tray.hpp"

#include <future>

#include <spdlog/spdlog.h>

#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/lifecycle.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/store_state.hpp"

namespace parvix::desktop {

EnvMarks initial_env_marks(const CloudConfig& config) {
  if (!config.enabled) return {.local = true};
  return {.dev = config.env_mode == "dev", .prod = config.env_mode == "prod"};
}

EnvMarks marks_for_choice(std::string_view id) {
  return {.local = id == "env_local", .dev = id == "env_dev", .prod = id == "env_prod"};
}

std::string badge_tooltip(std::int64_t count) {
  if (count <= 0) return "Parvix";
  return "Parvix (" + std::to_string(count) + " new insights)";
}

std::string badge_title(std::int64_t count) { return count <= 0 ? std::string() : std::to_string(count); }

void TrayRegistry::add(std::string id, std::shared_ptr<TrayIcon> icon) {
  std::lock_guard lock(mu_);
  icons_[std::move(id)] = std::move(icon);
}

std::shared_ptr<TrayIcon> TrayRegistry::find(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// The environment switch

ActivationAccess unavailable_activation() {
  ActivationAccess a;
  a.activated = [](const store::ValidatedStore&) -> std::expected<bool, std::string> {
    return std::unexpected("device sign-in is not available in this build");
  };
  a.clear = [](const store::ValidatedStore&) {};
  return a;
}

void EnvironmentSwitch::start(AppHandle& app, std::string id) {
  const std::uint64_t seq = ++latest_;
  app.runtime().post([this, &app, id = std::move(id), seq] { run(app, id, seq); });
}

void EnvironmentSwitch::run(AppHandle& app, const std::string& id, std::uint64_t seq) {
  std::lock_guard serial(run_mu_);
  // A newer choice is waiting: it decides, and this one must not reach the
  // cloud with a configuration the user has already left.
  if (seq != 0 && seq != latest_.load()) return;

  CloudConfig config = cloud_sync_config::load_cloud_config();
  const std::string old_mode = config.env_mode;
  if (id == "env_local") {
    config.enabled = false;
  } else if (id == "env_dev" || id == "env_prod") {
    config.enabled = true;
    config.env_mode = id == "env_dev" ? "dev" : "prod";
  }
  (void)cloud_sync_config::save_cloud_config(config);
  if (auto cloud = app.states().get<CloudSyncState>()) cloud->config.set(config);

  if (config.env_mode != old_mode && config.enabled && id != "env_local") {
    spdlog::info("Environment changed from {} to {}. Checking token validity...", old_mode, config.env_mode);
    auto store_state = app.states().get<StoreState>();
    std::expected<bool, std::string> activated = std::unexpected("the store is not open");
    if (store_state) activated = access_.activated(store_state->store);
    if (activated && *activated) {
      spdlog::info("Token remains valid in new environment {}.", config.env_mode);
    } else if (activated) {
      spdlog::warn("Token invalid for environment {}. Clearing activation state.", config.env_mode);
      access_.clear(store_state->store);
    } else {
      // A sign-in that could not be read is not a sign-in that failed.
      spdlog::warn("Could not read the sign-in state for environment {}; keeping the activation state error={}",
                   config.env_mode, activated.error());
    }
  }

  WindowHost* host = app.windows();
  bool has_main = false;
  if (host) {
    auto done = std::make_shared<std::promise<bool>>();
    auto found = done->get_future();
    app.run_on_main([&app, done] {
      WindowHost* h = app.windows();
      done->set_value(h && h->is_visible("main").has_value());
    });
    has_main = found.get();
  }
  if (!has_main) return;
  if (id == "env_local") app.events().emit("tray-toggle-local", core::json::Value());
  else app.events().emit("tray-env-toggled", core::json::Value(config.env_mode));
}

// ---------------------------------------------------------------------------
// The tray menu

void on_tray_menu_item(AppHandle& app, std::string_view id, const std::function<void(const EnvMarks&)>& set_marks) {
  WindowHost* host = app.windows();
  auto show_main = [&] {
    if (host) host->focus("main");
  };
  if (id == "open") {
    show_main();
  } else if (id == "tasks" || id == "settings") {
    show_main();
    if (host)
      host->run_script("main", id == "tasks" ? "window.location.hash = '#/tasks'"
                                             : "window.location.hash = '#/settings'");
  } else if (id == "sync") {
    app.events().emit("tray-sync", core::json::Value());
  } else if (id == "snooze") {
    app.events().emit("tray-snooze", core::json::Value());
  } else if (id == "quit") {
    confirm_and_quit(app);
  } else if (id == "env_local" || id == "env_dev" || id == "env_prod") {
    if (set_marks) set_marks(marks_for_choice(id));
    if (auto sw = app.states().get<EnvironmentSwitch>()) sw->start(app, std::string(id));
  }
}

}  // namespace parvix::desktop
