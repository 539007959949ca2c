// The ordered start of parvix-ui's background services. Services whose parts
// the program does not have yet are recorded in the log and start nothing.
#include "parvix/desktop/background_services.hpp"

#include <optional>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/settings.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/desktop/lifecycle.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/desktop/telemetry_capture.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/tag_cleanup.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::desktop {

namespace {

std::optional<std::string> trimmed(std::string_view variable) {
  auto v = core::env::read(variable);
  if (!v) return std::nullopt;
  return std::string(core::unicode::trim(*v));
}

void not_available(std::string_view name) {
  spdlog::info("{}: not available in this build; started nothing", name);
}

// The capture queue's receiving end, kept while nothing drains it.
std::mutex g_capture_mu;
std::optional<telemetry::CaptureReceiver> g_capture_rx;

}  // namespace

bool service_switch_off(std::string_view variable) {
  auto v = trimmed(variable);
  return v && (*v == "0" || *v == "off" || *v == "false");
}

bool service_switch_on(std::string_view variable) {
  auto v = trimmed(variable);
  return v && (*v == "1" || *v == "on" || *v == "true");
}

std::vector<std::string> start_background_services(AppHandle& app) {
  std::vector<std::string> rows;
  auto row = [&](std::string name) { rows.push_back(std::move(name)); };

  row("verdict_refresher");
  not_available("verdict_refresher");

  row("cloud_deal_sync");
  if (service_switch_off("PARVIX_CLOUD_DEAL_SYNC")) spdlog::info("cloud_deal_sync: disabled by PARVIX_CLOUD_DEAL_SYNC");
  else not_available("cloud_deal_sync");

  row("cloud_alerts");
  if (service_switch_off("PARVIX_CLOUD_ALERTS")) spdlog::info("cloud_alerts: disabled by PARVIX_CLOUD_ALERTS");
  else not_available("cloud_alerts");

  row("deal_draft_executor");
  if (service_switch_off("PARVIX_DEAL_DRAFTS")) spdlog::info("deal drafts: disabled by PARVIX_DEAL_DRAFTS");
  else not_available("deal drafts");

  row("deal_notify_sender");
  if (service_switch_on("PARVIX_DEAL_NOTIFY_LOCAL")) not_available("deal_notify_sender");

  row("snapshot_watcher");
  not_available("snapshot_watcher");
  row("feature_profile_sync");
  not_available("feature profile sync");
  row("org_baseline_sync");
  not_available("org baseline sync");

  row("telemetry_capture_drain");
  if (auto rx = telemetry::take_capture_rx()) {
    std::lock_guard lock(g_capture_mu);
    g_capture_rx = std::move(*rx);
    not_available("telemetry capture drain");
  }

  row("telemetry_auto_submit");
  not_available("telemetry auto-submit");
  row("debug_snapshot");
  not_available("debug_snapshot");

  row("fleet_heartbeat");
  if (service_switch_on("PARVIX_FLEET_HEARTBEAT")) not_available("fleet heartbeat");

  row("daemon_manager_init");
  not_available("in-app sync engine");

  row("sidecar_exit_guard");
  app.states().manage(std::make_shared<SidecarExitGuard>());

  row("llama_cpp_autostart");
  not_available("llama_cpp auto-start");
  row("sync_document_startup");
  not_available("sync document start-up");
  row("drain_pending_panics");
  not_available("telemetry panic drain");
  row("scheduled_cloud_sync");
  not_available("scheduled cloud sync");
  row("cache_maintenance");
  not_available("cache maintenance");
  row("team_vector_policy");
  not_available("team vector policy refresh");
  row("team_vector_outbox");
  not_available("team vector outbox");
  row("connector_scheduler");
  not_available("connector scheduler");
  row("token_refresh_startup");
  not_available("unified token refresh");
  return rows;
}

void start_boot_backfill(AppHandle& app) {
  auto state = app.states().get<StoreState>();
  if (!state) return;
  app.runtime().post([state] {
    not_available("boot backfill: email dedup backfill");
    not_available("boot backfill: evidence backfill");
    not_available("boot backfill: Salesforce contact-role backfill");
    pipelines::tag_cleanup::run_once(state->store);
    not_available("boot backfill: re-embedding of quote-heavy mail");
  });
}

void start_startup_settings_task(AppHandle& app, std::shared_ptr<StoreState> state) {
  app.runtime().post([state = std::move(state)] {
    auto settings = store::get_settings(state->store);
    if (!settings) return;
    namespace retrieval = pipelines::chat::retrieval;
    retrieval::set_deep_context_derived_default(
        core::domain::env_flag("PARVIX_CHAT_DEEP_CONTEXT_SALES").value_or(false) &&
        core::sales_edition_enabled(*settings));
    retrieval::apply_chat_retrieval_settings(settings->chat_retrieval);
  });
}

}  // namespace parvix::desktop
