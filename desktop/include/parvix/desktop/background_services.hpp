#pragma once
// The background services parvix-ui starts once its loop runs, in their fixed
// order, with the switches that keep some of them off; the one-time boot work
// after the tray; and the start-up settings task.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/desktop/app_handle.hpp"

namespace parvix::desktop {

struct StoreState;

// "0", "off" or "false" after trimming, compared exactly.
bool service_switch_off(std::string_view variable);
// "1", "on" or "true" after trimming, compared exactly.
bool service_switch_on(std::string_view variable);

// Starts every service before the tray, in order; the names of the rows as
// they were handled. Needs the managed StoreState and CloudSyncState.
std::vector<std::string> start_background_services(AppHandle& app);
// The one-time boot passes, after the tray was built.
void start_boot_backfill(AppHandle& app);
// Applies the user's chat settings once the store is open; not awaited.
void start_startup_settings_task(AppHandle& app, std::shared_ptr<StoreState> store);

}  // namespace parvix::desktop
