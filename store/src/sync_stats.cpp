// The sync panel's summary of the sync document.
#include "parvix/store/sync_stats.hpp"

namespace parvix::store::sync {

void SyncManagerState::set_manager(std::shared_ptr<SyncDocumentManager> manager) {
  std::lock_guard lock(manager_mu_);
  manager_ = std::move(manager);
}

std::shared_ptr<SyncDocumentManager> SyncManagerState::manager() const {
  std::lock_guard lock(manager_mu_);
  return manager_;
}

void SyncManagerState::set_last_sync_at(std::optional<std::int64_t> at) {
  std::lock_guard lock(last_sync_mu_);
  last_sync_at_ = at;
}

std::optional<std::int64_t> SyncManagerState::last_sync_at() const {
  std::lock_guard lock(last_sync_mu_);
  return last_sync_at_;
}

void SyncStats::read_json(core::json::ObjectReader& r) {
  r.required("node_count", node_count)
      .required("edge_count", edge_count)
      .required("peer_id", peer_id)
      .required("initialized", initialized)
      .optional("last_sync_at", last_sync_at);
}

void SyncStats::write_json(core::json::ObjectWriter& w) const {
  w.field("node_count", node_count)
      .field("edge_count", edge_count)
      .field("peer_id", peer_id)
      .field("initialized", initialized)
      .field("last_sync_at", last_sync_at);
}

SyncStats SyncStats::collect(const SyncManagerState& state) {
  // The manager lock is held throughout, so no manager is swapped in midway.
  std::lock_guard lock(state.manager_mu_);
  SyncStats out;
  if (!state.manager_) return out;
  out.node_count = state.manager_->node_count();
  out.edge_count = state.manager_->edge_count();
  out.peer_id = state.manager_->peer_id();
  out.last_sync_at = state.last_sync_at();
  out.initialized = true;
  return out;
}

std::string get_sync_stats(const SyncManagerState& state) { return core::json::to_compact(SyncStats::collect(state)); }

}  // namespace parvix::store::sync
