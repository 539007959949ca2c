#pragma once
// The application handle every command body and transport reaches the program
// through: the registry of managed state, the asynchronous runtime, the main
// loop, the event bus and the windows.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace parvix::desktop {

class EventBus;
class Runtime;
struct AppConfig;

// A managed state handed to a command body; shared by every concurrent call,
// so the state type carries its own synchronisation.
template <class T>
class State {
 public:
  using element_type = T;
  explicit State(std::shared_ptr<T> p) : p_(std::move(p)) {}
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  const std::shared_ptr<T>& shared() const { return p_; }

 private:
  std::shared_ptr<T> p_;
};

// One instance per type, registered at start-up before the command handler is
// installed and kept for the life of the program.
class StateRegistry {
 public:
  // False when the type was registered already (a start-up programming error).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state))).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The window a call came from.
struct CallingWindow {
  std::string label;
};

// What the program may do with its windows; the GTK shell implements it, a
// run without windows answers that no window exists.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Each returns false when no window has that label. Called on the main loop.
  virtual bool show(std::string_view label) = 0;
  virtual bool hide(std::string_view label) = 0;
  virtual bool maximize(std::string_view label) = 0;
  virtual bool set_title(std::string_view label, std::string_view title) = 0;
  virtual std::optional<std::string> title(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  virtual std::optional<std::pair<int, int>> inner_size(std::string_view label) = 0;
  // Toggles between maximised and restored.
  virtual bool toggle_maximize(std::string_view label) = 0;
  // The answer of one state query ("is_focused", "scale_factor", "theme", …)
  // as JSON text; none for an unknown window or query.
  virtual std::optional<std::string> query(std::string_view label, std::string_view what) = 0;
  // Gives the window the keyboard focus (showing it first when hidden).
  virtual bool focus(std::string_view label) = 0;
  // Minimises the window to the desktop's task bar.
  virtual bool minimize(std::string_view label) = 0;
  // Runs a script in the window's page; the result is not awaited.
  virtual bool run_script(std::string_view label, std::string_view script) = 0;
  // The window's outer width in physical pixels; none when it cannot be read.
  virtual std::optional<int> outer_width(std::string_view label) = 0;
  virtual bool move(std::string_view label, int x, int y) = 0;
  // The primary monitor's width in physical pixels; none when there is none.
  virtual std::optional<int> primary_monitor_width() = 0;
};

class AppHandle {
 public:
  AppHandle(const AppConfig& config, Runtime& runtime, EventBus& events,
            std::function<void(std::function<void()>)> post_to_main)
      : config_(config), runtime_(runtime), events_(events), post_to_main_(std::move(post_to_main)) {}

  const AppConfig& config() const { return config_; }
  StateRegistry& states() { return states_; }
  Runtime& runtime() { return runtime_; }
  EventBus& events() { return events_; }
  // Runs `fn` on the main loop's thread (the window's thread).
  void run_on_main(std::function<void()> fn) const { post_to_main_(std::move(fn)); }

  // None while the program runs without windows.
  WindowHost* windows() const { return windows_; }
  void set_windows(WindowHost* host) { windows_ = host; }

 private:
  const AppConfig& config_;
  Runtime& runtime_;
  EventBus& events_;
  std::function<void(std::function<void()>)> post_to_main_;
  StateRegistry states_;
  WindowHost* windows_ = nullptr;
};

}  // namespace parvix::desktop
