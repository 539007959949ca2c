// Team-vector sync state, drift, outbox results, backfill and cache pruning.
#include "parvix/store/team_vectors.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/unicode.hpp"
#include "query_support.hpp"

namespace parvix::store {

namespace {

using query_detail::read_or_empty;
using repo_detail::read_named;

constexpr std::int64_t kOutboxBackoffStepSecs = 30;
constexpr std::int64_t kOutboxBackoffMaxSteps = 30;

StoreResult<TeamVectorSyncState> read_sync_state(const Row& row) {
  TeamVectorSyncState s;
  std::optional<StoreError> e;
  read_named(row, "id", s.id, e);
  read_named(row, "tenant_id", s.tenant_id, e);
  read_named(row, "vector_mode", s.vector_mode, e);
  read_named(row, "policy_enforced", s.policy_enforced, e);
  read_named(row, "policy_source", s.policy_source, e);
  read_named(row, "fetched_at", s.fetched_at, e);
  read_named(row, "last_successful_upload_at", s.last_successful_upload_at, e);
  read_named(row, "backfill_state_json", s.backfill_state_json, e);
  read_named(row, "updated_at", s.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  return s;
}

StoreResult<std::optional<TeamVectorSyncState>> sync_state_row(Connection& conn) {
  auto st = PARVIX_TRY(conn.prepare(
      "SELECT id, tenant_id, vector_mode, policy_enforced, policy_source, fetched_at, last_successful_upload_at, "
      "backfill_state_json, updated_at FROM team_vector_sync_state WHERE id = 1"));
  return query_detail::first<TeamVectorSyncState>(st, read_sync_state);
}

// The four backfill statements: mail tags, projects, transcripts, notes.
constexpr std::array<std::string_view, 4> kBackfill = {
    "INSERT OR IGNORE INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, "
    "source_updated_at, idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at) "
    "SELECT 'backfill_email:' || t.email_id || ':' || t.project_id, 'upsert_chunk', 'email', "
    "CAST(t.email_id AS TEXT), t.project_id, COALESCE(t.created_at, ?1), "
    "'backfill:email:' || t.email_id || ':project:' || t.project_id, '{\"source\":\"backfill\"}', 'pending', 0, "
    "?1, ?1, ?1 FROM email_project_tags t WHERE t.project_id IS NOT NULL",

    "INSERT OR IGNORE INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, "
    "source_updated_at, idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at) "
    "SELECT 'backfill_project:' || p.id, 'upsert_chunk', 'project_metadata', CAST(p.id AS TEXT), p.id, "
    "COALESCE(p.updated_at, ?1), 'backfill:project:' || p.id, '{\"source\":\"backfill\"}', 'pending', 0, "
    "?1, ?1, ?1 FROM projects p",

    "INSERT OR IGNORE INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, "
    "source_updated_at, idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at) "
    "SELECT 'backfill_transcript:' || x.doc_id || ':' || x.project_id, 'upsert_chunk', 'transcript', x.doc_id, "
    "x.project_id, COALESCE(x.occurred_at, ?1), 'backfill:transcript:' || x.doc_id || ':project:' || x.project_id, "
    "'{\"source\":\"backfill\"}', 'pending', 0, ?1, ?1, ?1 FROM ("
    " SELECT d.doc_id AS doc_id, d.project_id AS project_id, d.occurred_at AS occurred_at FROM documents d"
    " WHERE d.doc_type = 'transcript' AND d.project_id IS NOT NULL"
    " UNION"
    " SELECT d.doc_id, tpt.project_id, d.occurred_at FROM transcript_project_tags tpt"
    " JOIN documents d ON d.doc_id = tpt.doc_id WHERE d.doc_type = 'transcript' AND tpt.project_id IS NOT NULL"
    ") x WHERE true",

    "INSERT OR IGNORE INTO team_vector_outbox (event_id, operation, source_kind, source_id, project_id, "
    "source_updated_at, idempotency_key, payload_json, status, attempts, next_attempt_at, created_at, updated_at) "
    "SELECT 'backfill_note:' || n.id || ':' || n.project_id, 'upsert_chunk', 'note', n.id, n.project_id, "
    "COALESCE(n.updated_at, ?1), 'backfill:note:' || n.id || ':project:' || n.project_id, "
    "'{\"source\":\"backfill\"}', 'pending', 0, ?1, ?1, ?1 FROM local_notes n "
    "WHERE n.project_id IS NOT NULL AND n.archived_at IS NULL",
};

}  // namespace

void TeamVectorDriftRow::write_json(core::json::ObjectWriter& w) const {
  w.field("detected_at", detected_at)
      .field("local_model_id", local_model_id)
      .field("cloud_model_id", cloud_model_id)
      .field("local_dim", local_dim)
      .field("cloud_dim", cloud_dim)
      .field("affected_project_ids", affected_project_ids)
      .field("note", note);
}

StoreResult<TeamVectorOutboxItem> TeamVectorOutboxItem::from_row(const Row& row) {
  TeamVectorOutboxItem i;
  std::optional<StoreError> e;
  read_named(row, "id", i.id, e);
  read_named(row, "event_id", i.event_id, e);
  read_named(row, "operation", i.operation, e);
  read_named(row, "source_kind", i.source_kind, e);
  read_named(row, "source_id", i.source_id, e);
  read_named(row, "project_id", i.project_id, e);
  read_named(row, "source_updated_at", i.source_updated_at, e);
  read_named(row, "idempotency_key", i.idempotency_key, e);
  read_named(row, "embedding_profile_hash", i.embedding_profile_hash, e);
  read_named(row, "payload_json", i.payload_json, e);
  read_named(row, "status", i.status, e);
  read_named(row, "attempts", i.attempts, e);
  read_named(row, "next_attempt_at", i.next_attempt_at, e);
  read_named(row, "last_error", i.last_error, e);
  read_named(row, "created_at", i.created_at, e);
  read_named(row, "updated_at", i.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  return i;
}

std::string normalize_team_vector_mode(std::string_view mode) {
  if (mode.size() == 4 && core::unicode::ascii_lower(mode) == "team") return "team";
  return "local";
}

StoreResult<void> set_team_vector_mode(const ValidatedStore& store, const std::optional<std::string>& tenant_id,
                                       std::string_view mode, bool policy_enforced,
                                       const std::optional<std::string>& policy_source, std::int64_t fetched_at) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO team_vector_sync_state (id, tenant_id, vector_mode, policy_enforced, policy_source, fetched_at, "
      "updated_at) VALUES (1, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET tenant_id = excluded.tenant_id, "
      "vector_mode = excluded.vector_mode, policy_enforced = excluded.policy_enforced, "
      "policy_source = excluded.policy_source, fetched_at = excluded.fetched_at, updated_at = excluded.updated_at",
      tenant_id, normalize_team_vector_mode(mode), policy_enforced, policy_source, fetched_at, now));
  return {};
}

StoreResult<TeamVectorSyncState> get_team_vector_sync_state(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  if (auto row = PARVIX_TRY(sync_state_row(*conn))) return *row;
  auto now = repo_detail::unix_now(store);
  PARVIX_TRY(conn->execute(
      "INSERT INTO team_vector_sync_state (id, tenant_id, vector_mode, policy_enforced, policy_source, fetched_at, "
      "last_successful_upload_at, backfill_state_json, updated_at) VALUES (1, NULL, 'local', 0, 'default', ?1, NULL, "
      "NULL, ?1)",
      now));
  auto row = PARVIX_TRY(sync_state_row(*conn));
  if (!row)
    return db_fail(DbErrorKind::RowNotFound, "no rows returned by a query that expected to return at least one row");
  return *row;
}

StoreResult<std::optional<TeamVectorDriftRow>> get_team_vector_drift(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT detected_at, local_model_id, cloud_model_id, local_dim, cloud_dim, affected_project_ids, note "
      "FROM team_vector_drift_state WHERE id = 1"));
  return query_detail::first<TeamVectorDriftRow>(st, [](const Row& row) -> StoreResult<TeamVectorDriftRow> {
    TeamVectorDriftRow d;
    std::optional<StoreError> e;
    read_named(row, "detected_at", d.detected_at, e);
    read_named(row, "local_model_id", d.local_model_id, e);
    read_named(row, "cloud_model_id", d.cloud_model_id, e);
    read_named(row, "local_dim", d.local_dim, e);
    read_named(row, "cloud_dim", d.cloud_dim, e);
    read_named(row, "affected_project_ids", d.affected_project_ids, e);
    read_named(row, "note", d.note, e);
    if (e) return std::unexpected(std::move(*e));
    return d;
  });
}

StoreResult<void> set_team_vector_drift(const ValidatedStore& store, std::string_view local_model_id,
                                        std::string_view cloud_model_id, std::optional<std::int64_t> local_dim,
                                        std::optional<std::int64_t> cloud_dim,
                                        const std::optional<std::string>& affected_project_ids,
                                        const std::optional<std::string>& note) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO team_vector_drift_state (id, detected_at, local_model_id, cloud_model_id, local_dim, cloud_dim, "
      "affected_project_ids, note) VALUES (1, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
      "detected_at = excluded.detected_at, local_model_id = excluded.local_model_id, "
      "cloud_model_id = excluded.cloud_model_id, local_dim = excluded.local_dim, cloud_dim = excluded.cloud_dim, "
      "affected_project_ids = excluded.affected_project_ids, note = excluded.note",
      now, local_model_id, cloud_model_id, local_dim, cloud_dim, affected_project_ids, note));
  return {};
}

StoreResult<void> clear_team_vector_drift(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("DELETE FROM team_vector_drift_state WHERE id = 1"));
  return {};
}

StoreResult<std::optional<std::string>> get_team_vector_auto_migration_marker(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto v = PARVIX_TRY(conn->query_optional<std::optional<std::string>>(
      "SELECT auto_migration_acked_model_id FROM team_vector_sync_state WHERE id = 1"));
  return v ? *v : std::nullopt;
}

StoreResult<void> set_team_vector_auto_migration_marker(const ValidatedStore& store, std::string_view model_id) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "UPDATE team_vector_sync_state SET auto_migration_acked_model_id = ?, updated_at = ? WHERE id = 1", model_id,
      now));
  return {};
}

StoreResult<void> ack_team_vector_outbox_item(const ValidatedStore& store, std::int64_t id) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "UPDATE team_vector_outbox SET status = 'acked', last_error = NULL, updated_at = ? WHERE id = ?", now, id));
  return {};
}

StoreResult<void> fail_team_vector_outbox_item(const ValidatedStore& store, std::int64_t id, std::int64_t attempts,
                                               std::string_view error) {
  auto now = repo_detail::unix_now(store);
  auto next = std::max<std::int64_t>(attempts, 0) + 1;
  auto delay = kOutboxBackoffStepSecs * std::min(next, kOutboxBackoffMaxSteps);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "UPDATE team_vector_outbox SET attempts = ?, next_attempt_at = ?, status = 'failed', last_error = ?, "
      "updated_at = ? WHERE id = ?",
      next, now + delay, error, now, id));
  return {};
}

StoreResult<std::int64_t> enqueue_team_vector_backfill(const ValidatedStore& store) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  std::int64_t added = 0;
  for (auto sql : kBackfill) added += PARVIX_TRY(conn->execute(sql, now));
  return added;
}

StoreResult<void> touch_team_vector_upload_success(const ValidatedStore& store, std::int64_t at) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "UPDATE team_vector_sync_state SET last_successful_upload_at = ?1, updated_at = ?1 WHERE id = 1", at));
  return {};
}

StoreResult<void> prune_team_vector_cache(const ValidatedStore& store, std::int64_t now) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("DELETE FROM team_vector_cache WHERE expires_at <= ?", now));
  return {};
}

}  // namespace parvix::store
