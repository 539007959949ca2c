#pragma once
// The project scan: looks back over stored mail for one project and stores the
// mails that seem to belong to it, with score and reasons, as suggestions;
// progress goes to the scan's status row. Scans run as background tasks that
// can be cancelled.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::project_scan {

// Which mails a scan covers; stored as JSON tagged by "type".
struct ScanScope {
  enum class Kind { AllEmails, TimeRange, LastYear };
  Kind kind = Kind::AllEmails;
  std::int64_t start_ts = 0;  // TimeRange, both ends included
  std::int64_t end_ts = 0;
};

// {"type":"all_emails"}, {"type":"time_range","start_ts":…,"end_ts":…} or
// {"type":"last_year"}; an error text for anything else.
std::expected<ScanScope, std::string> read_scan_scope(std::string_view json);

struct ScanHooks {
  // Called after each batch's progress is stored, on the scan's task.
  std::function<void(std::int32_t processed, std::stop_token)> after_batch;
};

// What a finished run says: done, or stopped by a cancel before the end.
enum class ScanOutcome { Completed, Cancelled };

// Runs one scan to the end (or until `stop` is requested); an error text when
// a read or write fails or the project is gone ("Project not found").
std::expected<ScanOutcome, std::string> run_scan(const store::ValidatedStore& store, std::string_view scan_id,
                                                 std::int64_t project_id, const ScanScope& scope,
                                                 std::stop_token stop = {}, const ScanHooks& hooks = {});

// The running scans, one task each; a task leaves the map when it ends.
class ProjectScanManager {
 public:
  explicit ProjectScanManager(store::ValidatedStore store, ScanHooks hooks = {});
  ~ProjectScanManager();  // stops and joins every running scan
  ProjectScanManager(const ProjectScanManager&) = delete;
  ProjectScanManager& operator=(const ProjectScanManager&) = delete;

  // Starts the scan in the background and returns at once; nothing when a
  // scan of that id already runs. A failed run leaves the status "failed" with
  // the error text.
  void start_scan(const std::string& scan_id, std::int64_t project_id, const ScanScope& scope);
  // Stops the scan's task and waits for it to end; false when no such scan runs.
  bool cancel_scan(const std::string& scan_id);
  bool is_running(const std::string& scan_id) const;

 private:
  struct Task {
    std::jthread thread;
  };
  void finish(const std::string& scan_id);

  store::ValidatedStore store_;
  ScanHooks hooks_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Task>> running_;
  std::map<std::string, std::shared_ptr<Task>> finished_;  // joined by the next call
};

}  // namespace parvix::pipelines::project_scan
