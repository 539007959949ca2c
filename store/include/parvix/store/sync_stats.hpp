#pragma once
// The summary of the sync document that the window's sync panel shows, and the
// holder of the optional document and the time of the last completed sync.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/store/sync_document.hpp"

namespace parvix::store::sync {

// The program's sync document (none until it was created) and the time of the
// last completed sync, each behind its own lock.
class SyncManagerState {
 public:
  void set_manager(std::shared_ptr<SyncDocumentManager> manager);
  std::shared_ptr<SyncDocumentManager> manager() const;
  void set_last_sync_at(std::optional<std::int64_t> at);
  std::optional<std::int64_t> last_sync_at() const;

 private:
  friend struct SyncStats;
  mutable std::mutex manager_mu_;
  std::shared_ptr<SyncDocumentManager> manager_;
  mutable std::mutex last_sync_mu_;
  std::optional<std::int64_t> last_sync_at_;
};

struct SyncStats {
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t peer_id = 0;
  bool initialized = false;
  std::optional<std::int64_t> last_sync_at;

  static constexpr std::string_view json_name = "SyncStats";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SyncStats&) const = default;

  // Reads the counts and the peer id while holding the state's manager lock.
  static SyncStats collect(const SyncManagerState& state);
};

// `get_sync_stats`: the summary as compact JSON text.
std::string get_sync_stats(const SyncManagerState& state);

}  // namespace parvix::store::sync
