#pragma once
// The menu-bar tray: its menu's items and check marks, what each item does,
// the icon registry the badge commands reach, the badge texts, and the tray
// environment switch.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/desktop/app_handle.hpp"
#include "parvix/desktop/cloud_sync_state.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::desktop {

struct StoreState;

// The id under which the program's tray icon is registered.
inline constexpr std::string_view kMainTrayId = "main-tray";

// Marks of the Environment items, in the order Local, Dev, Production.
struct EnvMarks {
  bool local = false;
  bool dev = false;
  bool prod = false;
  bool operator==(const EnvMarks&) const = default;
};
// From the cloud configuration: Local when disabled, else the exact mode.
EnvMarks initial_env_marks(const CloudConfig& config);
// Exactly the chosen item ("env_local", "env_dev", "env_prod").
EnvMarks marks_for_choice(std::string_view id);

// Badge texts for a count of new insights.
std::string badge_tooltip(std::int64_t count);
std::string badge_title(std::int64_t count);

// A tray icon whose texts commands can change. Setters are called on the main loop.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::expected<void, std::string> set_tooltip(const std::string& text) = 0;
  virtual std::expected<void, std::string> set_title(const std::string& text) = 0;
};

// Managed state: the tray icons by id.
class TrayRegistry {
 public:
  void add(std::string id, std::shared_ptr<TrayIcon> icon);
  std::shared_ptr<TrayIcon> find(std::string_view id) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
};

// ---- the environment switch
// How the switch reads and clears the device's sign-in.
struct ActivationAccess {
  // True when the stored sign-in says the device is activated; an error text
  // when the state cannot be read.
  std::function<std::expected<bool, std::string>(const store::ValidatedStore&)> activated;
  std::function<void(const store::ValidatedStore&)> clear;
};
// Until device sign-in is part of the program, its state cannot be read.
ActivationAccess unavailable_activation();

// Managed state: runs the tray's environment choices one at a time, the last
// choice winning (a choice overtaken by a newer one is not carried out).
class EnvironmentSwitch {
 public:
  explicit EnvironmentSwitch(ActivationAccess access = unavailable_activation()) : access_(std::move(access)) {}
  // Starts the switch on the runtime and returns at once.
  void start(AppHandle& app, std::string id);
  // The switch itself, on the calling thread; `seq` is the choice's number
  // (0: always carried out).
  void run(AppHandle& app, const std::string& id, std::uint64_t seq = 0);

 private:
  ActivationAccess access_;
  std::mutex run_mu_;
  std::atomic<std::uint64_t> latest_{0};
};

// ---- the tray menu
// What one click of a tray menu item does. `set_marks` changes the three
// Environment marks (null: none to change). Main loop.
void on_tray_menu_item(AppHandle& app, std::string_view id, const std::function<void(const EnvMarks&)>& set_marks);

}  // namespace parvix::desktop
