#pragma once
// The outbound sync log: one row per local item and connector that CRM
// write-back has tried to push, read before a push and written after each attempt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One `outbound_sync_log` row.
struct OutboundSyncLogEntry {
  std::int64_t id = 0;
  std::string connector_id;
  std::string direction;
  std::string local_entity_type;
  std::string local_entity_id;
  std::string remote_object_type;
  std::optional<std::string> remote_object_id;
  std::optional<std::string> remote_parent_id;
  std::string status;
  std::string operation;
  std::optional<std::string> error_message;
  std::optional<std::string> payload_json;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> pushed_at;

  bool operator==(const OutboundSyncLogEntry&) const = default;
};

// The summary one write-back run returns.
struct OutboundSyncResult {
  std::int64_t created = 0;
  std::int64_t updated = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  std::int64_t dry_run = 0;
  std::vector<std::string> errors;

  bool operator==(const OutboundSyncResult&) const = default;
};

// One attempt to push a local item.
struct OutboundSyncAttempt {
  std::string connector_id;
  std::string local_entity_type;
  std::string local_entity_id;
  std::string remote_object_type;
  std::optional<std::string> remote_object_id;
  std::optional<std::string> remote_parent_id;
  std::string status;
  std::string operation;
  std::optional<std::string> error_message;
  std::optional<std::string> payload_json;
};

StoreResult<std::optional<OutboundSyncLogEntry>> get_outbound_sync_status(const ValidatedStore& store,
                                                                          std::string_view connector_id,
                                                                          std::string_view local_entity_type,
                                                                          std::string_view local_entity_id);
// Records the attempt in the item's one row: remote ids stay when none is given,
// everything else takes the attempt's values; `pushed_at` is now for "pushed",
// "updated" and "deleted" and cleared otherwise. The row's id.
StoreResult<std::int64_t> upsert_outbound_sync_log(const ValidatedStore& store, const OutboundSyncAttempt& attempt);

}  // namespace parvix::store
