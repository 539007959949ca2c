#pragma once
// Window events of the deal-intelligence views.
#include <cstdint>
#include <string_view>

#include "parvix/desktop/app_handle.hpp"

namespace parvix::desktop::deal_intel_ipc {

inline constexpr std::string_view kDealSnapshotInvalidated = "deal-snapshot:invalidated";
inline constexpr std::string_view kDealIntelUpdated = "deal-intel:updated";

// Tells an open deal view to reload: {"project_id": id, "reason": reason}.
// Nothing is reported back; a program without listeners drops it.
void emit_deal_snapshot_invalidated(AppHandle& app, std::int64_t project_id, std::string_view reason);

// Tells the deal views that a project's deal intelligence changed; the payload
// is the bare project id. Nothing is reported back.
void emit_deal_intel_updated(AppHandle& app, std::int64_t project_id);

}  // namespace parvix::desktop::deal_intel_ipc
