// Window events of the deal-intelligence views.
#include "parvix/desktop/deal_intel_events.hpp"

#include <string>

#include "parvix/core/json.hpp"
#include "parvix/desktop/event_bus.hpp"

namespace parvix::desktop::deal_intel_ipc {

void emit_deal_snapshot_invalidated(AppHandle& app, std::int64_t project_id, std::string_view reason) {
  core::json::Ordered payload = core::json::Ordered::object();
  payload["project_id"] = project_id;
  payload["reason"] = std::string(reason);
  // The change it announces is stored already; a view that misses the event
  // reloads on its next read, so a failing listener is no failure here.
  try {
    app.events().emit_text(std::string(kDealSnapshotInvalidated), core::json::dump_compact(payload));
  } catch (...) {
  }
}

void emit_deal_intel_updated(AppHandle& app, std::int64_t project_id) {
  try {
    app.events().emit_text(std::string(kDealIntelUpdated), std::to_string(project_id));
  } catch (...) {
  }
}

}  // namespace parvix::desktop::deal_intel_ipc
