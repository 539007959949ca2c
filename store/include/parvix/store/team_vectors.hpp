#pragma once
// Team-vector sync state, embedding-model drift, outbox results, backfill and
// the cache of cloud search results.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/record_json.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

struct TeamVectorSyncState {
  std::int64_t id = 1;
  std::optional<std::string> tenant_id;
  std::string vector_mode;
  std::int64_t policy_enforced = 0;
  std::optional<std::string> policy_source;
  std::optional<std::int64_t> fetched_at;
  std::optional<std::int64_t> last_successful_upload_at;
  std::optional<std::string> backfill_state_json;
  std::int64_t updated_at = 0;
  bool operator==(const TeamVectorSyncState&) const = default;
};

struct TeamVectorDriftRow {
  std::int64_t detected_at = 0;
  std::string local_model_id;
  std::string cloud_model_id;
  std::optional<std::int64_t> local_dim;
  std::optional<std::int64_t> cloud_dim;
  std::optional<std::string> affected_project_ids;
  std::optional<std::string> note;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const TeamVectorDriftRow&) const = default;
};

struct TeamVectorOutboxItem {
  std::int64_t id = 0;
  std::string event_id;
  std::string operation;
  std::string source_kind;
  std::string source_id;
  std::int64_t project_id = 0;
  std::int64_t source_updated_at = 0;
  std::string idempotency_key;
  std::optional<std::string> embedding_profile_hash;
  std::optional<std::string> payload_json;
  std::string status;
  std::int64_t attempts = 0;
  std::int64_t next_attempt_at = 0;
  std::optional<std::string> last_error;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  static StoreResult<TeamVectorOutboxItem> from_row(const Row& row);
};

// "team" for exactly the four letters in any case, else "local".
std::string normalize_team_vector_mode(std::string_view mode);

StoreResult<void> set_team_vector_mode(const ValidatedStore& store, const std::optional<std::string>& tenant_id,
                                       std::string_view mode, bool policy_enforced,
                                       const std::optional<std::string>& policy_source, std::int64_t fetched_at);
// Row 1, created with the local defaults when missing.
StoreResult<TeamVectorSyncState> get_team_vector_sync_state(const ValidatedStore& store);
StoreResult<std::optional<TeamVectorDriftRow>> get_team_vector_drift(const ValidatedStore& store);
StoreResult<void> set_team_vector_drift(const ValidatedStore& store, std::string_view local_model_id,
                                        std::string_view cloud_model_id, std::optional<std::int64_t> local_dim,
                                        std::optional<std::int64_t> cloud_dim,
                                        const std::optional<std::string>& affected_project_ids,
                                        const std::optional<std::string>& note);
StoreResult<void> clear_team_vector_drift(const ValidatedStore& store);
StoreResult<std::optional<std::string>> get_team_vector_auto_migration_marker(const ValidatedStore& store);
StoreResult<void> set_team_vector_auto_migration_marker(const ValidatedStore& store, std::string_view model_id);
StoreResult<void> ack_team_vector_outbox_item(const ValidatedStore& store, std::int64_t id);
// Fails the item: attempts + 1 and the next try 30 s per failure later, at
// most 900 s.
StoreResult<void> fail_team_vector_outbox_item(const ValidatedStore& store, std::int64_t id, std::int64_t attempts,
                                               std::string_view error);
// Queues an "upsert_chunk" event for every shareable item never backfilled;
// the number added.
StoreResult<std::int64_t> enqueue_team_vector_backfill(const ValidatedStore& store);
StoreResult<void> touch_team_vector_upload_success(const ValidatedStore& store, std::int64_t at);
// Deletes cache entries expiring at or before `now`.
StoreResult<void> prune_team_vector_cache(const ValidatedStore& store, std::int64_t now);

}  // namespace parvix::store
