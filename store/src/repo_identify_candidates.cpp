// Project-identification candidates: listing, settling and the pending upsert.
#include "parvix/store/repo_identify_candidates.hpp"

#include "repo_support.hpp"

namespace parvix::store {

namespace {

StoreResult<ProjectIdentifyCandidate> read_candidate(const Row& row) {
  using repo_detail::read_named;
  ProjectIdentifyCandidate c;
  std::optional<StoreError> err;
  read_named(row, "id", c.id, err);
  read_named(row, "message_id", c.message_id, err);
  read_named(row, "email_id", c.email_id, err);
  read_named(row, "project_id", c.project_id, err);
  read_named(row, "rank", c.rank, err);
  read_named(row, "score", c.score, err);
  read_named(row, "confidence", c.confidence, err);
  read_named(row, "breakdown_json", c.breakdown_json, err);
  read_named(row, "evidence_json", c.evidence_json, err);
  read_named(row, "status", c.status, err);
  read_named(row, "created_at", c.created_at, err);
  read_named(row, "updated_at", c.updated_at, err);
  read_named(row, "email_subject", c.email_subject, err);
  read_named(row, "project_name", c.project_name, err);
  read_named(row, "project_code", c.project_code, err);
  if (err) return std::unexpected(std::move(*err));
  return c;
}

}  // namespace

StoreResult<std::vector<ProjectIdentifyCandidate>> list_candidates_for_email(const ValidatedStore& store,
                                                                             std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT c.id AS id, c.message_id AS message_id, c.email_id AS email_id, c.project_id AS project_id, "
      "c.rank AS rank, c.score AS score, c.confidence AS confidence, c.breakdown_json AS breakdown_json, "
      "c.evidence_json AS evidence_json, c.status AS status, c.created_at AS created_at, "
      "c.updated_at AS updated_at, e.subject AS email_subject, p.name AS project_name, "
      "COALESCE(p.code, '') AS project_code "
      "FROM project_identify_candidates c JOIN emails e ON e.id = c.email_id "
      "JOIN projects p ON p.id = c.project_id WHERE c.email_id = ? ORDER BY c.rank ASC, c.id ASC",
      email_id));
  std::vector<ProjectIdentifyCandidate> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(read_candidate(row)));
    return {};
  }));
  return out;
}

StoreResult<std::vector<ProjectIdentifyCandidate>> list_pending_project_identify_candidates(
    const ValidatedStore& store, std::int64_t limit, std::int64_t offset) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT c.id AS id, c.message_id AS message_id, c.email_id AS email_id, c.project_id AS project_id, "
      "c.rank AS rank, c.score AS score, c.confidence AS confidence, c.breakdown_json AS breakdown_json, "
      "c.evidence_json AS evidence_json, c.status AS status, c.created_at AS created_at, "
      "c.updated_at AS updated_at, e.subject AS email_subject, p.name AS project_name, "
      "COALESCE(p.code, '') AS project_code "
      "FROM project_identify_candidates c JOIN emails e ON e.id = c.email_id "
      "JOIN projects p ON p.id = c.project_id WHERE c.status = 'pending' "
      "ORDER BY c.confidence DESC, c.created_at DESC LIMIT ? OFFSET ?",
      limit, offset));
  std::vector<ProjectIdentifyCandidate> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(read_candidate(row)));
    return {};
  }));
  return out;
}

StoreResult<void> update_candidate_status(const ValidatedStore& store, std::int64_t candidate_id,
                                          std::string_view status) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("UPDATE project_identify_candidates SET status = ?, updated_at = ? WHERE id = ?", status,
                           repo_detail::unix_now(store), candidate_id));
  return {};
}

StoreResult<std::int64_t> upsert_pending_candidate(const ValidatedStore& store, const PendingCandidate& c,
                                                   std::int64_t at) {
  auto conn = PARVIX_TRY(store.acquire());
  auto id = PARVIX_TRY(conn->query_optional<std::int64_t>(
      "INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
      "breakdown_json, evidence_json, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?) "
      "ON CONFLICT(message_id, project_id) DO UPDATE SET rank = excluded.rank, score = excluded.score, "
      "confidence = excluded.confidence, breakdown_json = excluded.breakdown_json, "
      "evidence_json = excluded.evidence_json, updated_at = excluded.updated_at RETURNING id",
      c.message_id, c.email_id, c.project_id, c.rank, c.score, c.confidence, c.breakdown_json, c.evidence_json, at,
      at));
  return id.value_or(0);
}

}  // namespace parvix::store
