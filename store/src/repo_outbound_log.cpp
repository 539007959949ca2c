// Reads and writes of the outbound sync log.
#include "parvix/store/repo_outbound_log.hpp"

#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

namespace {

StoreResult<OutboundSyncLogEntry> row_to_entry(const Row& row) {
  OutboundSyncLogEntry x;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", x.id, e) && read_named(row, "connector_id", x.connector_id, e) &&
         read_named(row, "direction", x.direction, e) && read_named(row, "local_entity_type", x.local_entity_type, e) &&
         read_named(row, "local_entity_id", x.local_entity_id, e) &&
         read_named(row, "remote_object_type", x.remote_object_type, e) &&
         read_named(row, "remote_object_id", x.remote_object_id, e) &&
         read_named(row, "remote_parent_id", x.remote_parent_id, e) && read_named(row, "status", x.status, e) &&
         read_named(row, "operation", x.operation, e) && read_named(row, "error_message", x.error_message, e) &&
         read_named(row, "payload_json", x.payload_json, e) && read_named(row, "created_at", x.created_at, e) &&
         read_named(row, "pushed_at", x.pushed_at, e));
  if (e) return std::unexpected(std::move(*e));
  return x;
}

bool marks_a_push(std::string_view status) { return status == "pushed" || status == "updated" || status == "deleted"; }

}  // namespace

StoreResult<std::optional<OutboundSyncLogEntry>> get_outbound_sync_status(const ValidatedStore& store,
                                                                          std::string_view connector_id,
                                                                          std::string_view local_entity_type,
                                                                          std::string_view local_entity_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT id, connector_id, direction, local_entity_type, local_entity_id, remote_object_type, remote_object_id, "
      "remote_parent_id, status, operation, error_message, payload_json, created_at, pushed_at "
      "FROM outbound_sync_log WHERE connector_id = ? AND local_entity_type = ? AND local_entity_id = ?",
      connector_id, local_entity_type, local_entity_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<OutboundSyncLogEntry>();
  auto x = row_to_entry(st->row());
  if (!x) return std::unexpected(x.error());
  return std::optional<OutboundSyncLogEntry>(std::move(*x));
}

StoreResult<std::int64_t> upsert_outbound_sync_log(const ValidatedStore& store, const OutboundSyncAttempt& a) {
  auto now = repo_detail::unix_now(store);
  std::optional<std::int64_t> pushed_at;
  if (marks_a_push(a.status)) pushed_at = now;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO outbound_sync_log (connector_id, direction, local_entity_type, local_entity_id, "
      "remote_object_type, remote_object_id, remote_parent_id, status, operation, error_message, payload_json, "
      "created_at, pushed_at) VALUES (?, 'outbound', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(connector_id, local_entity_type, local_entity_id) DO UPDATE SET "
      "remote_object_id = COALESCE(excluded.remote_object_id, remote_object_id), "
      "remote_parent_id = COALESCE(excluded.remote_parent_id, remote_parent_id), status = excluded.status, "
      "operation = excluded.operation, error_message = excluded.error_message, payload_json = excluded.payload_json, "
      "pushed_at = excluded.pushed_at RETURNING id",
      a.connector_id, a.local_entity_type, a.local_entity_id, a.remote_object_type, a.remote_object_id,
      a.remote_parent_id, a.status, a.operation, a.error_message, a.payload_json, now, pushed_at);
}

}  // namespace parvix::store
