#pragma once
// The program's one shared cloud sync state: the cloud configuration the
// running services use, the statistics of the sync runs since start, the last
// sync time and the local-only flag. Nothing of it is persisted.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "parvix/desktop/cloud_config.hpp"

namespace parvix::desktop {

struct CloudSyncRunEntry {
  std::int64_t timestamp = 0;
  std::string trigger;  // "scheduled" or "manual"
  bool success = false;
  std::uint64_t updates_imported = 0;
  std::uint64_t updates_exported = 0;
  bool fallback_local_only = false;
  std::optional<std::string> error;

  static constexpr std::string_view json_name = "CloudSyncRunEntry";
  void write_json(json::ObjectWriter& w) const {
    w.field("timestamp", timestamp)
        .field("trigger", trigger)
        .field("success", success)
        .field("updates_imported", updates_imported)
        .field("updates_exported", updates_exported)
        .field("fallback_local_only", fallback_local_only)
        .field("error", error);
  }
};

struct CloudSyncRuntimeStats {
  std::optional<std::int64_t> last_attempt_at;
  std::optional<std::int64_t> last_success_at;
  std::vector<CloudSyncRunEntry> recent_runs;
  std::optional<std::string> last_error;
  std::uint64_t total_runs = 0;
  std::uint64_t successful_runs = 0;
  std::uint64_t failed_runs = 0;
  std::uint64_t total_updates_imported = 0;
  std::uint64_t total_updates_exported = 0;
};

// Each part has its own guard; holders copy what they need and release it
// before any network call, file access or wait.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = {}) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  template <class Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

struct CloudSyncState {
  Guarded<CloudSyncRuntimeStats> runtime_stats;
  Guarded<CloudConfig> config;
  Guarded<std::optional<std::int64_t>> last_cloud_sync_at;
  std::atomic<bool> local_only_mode{false};

  // Fresh statistics and the configuration as the file says now.
  static std::shared_ptr<CloudSyncState> create() {
    auto s = std::make_shared<CloudSyncState>();
    s->config.set(cloud_sync_config::load_cloud_config());
    return s;
  }
};

}  // namespace parvix::desktop
