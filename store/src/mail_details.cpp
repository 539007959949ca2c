// The mail detail view: the mail and what was extracted from it.
#include "parvix/store/mail_details.hpp"

#include "query_support.hpp"

namespace parvix::store {

namespace types::email_tagging {

void GraphACandidate::write_json(core::json::ObjectWriter& w) const {
  w.field("candidate_type", candidate_type).field("candidate_text", candidate_text).field("confidence", confidence);
}

void GraphAObservation::write_json(core::json::ObjectWriter& w) const {
  w.field("observation_type", observation_type)
      .field("observation_text", observation_text)
      .field("extracted_value", extracted_value)
      .field("confidence", confidence);
}

void GraphBAction::write_json(core::json::ObjectWriter& w) const {
  w.field("action_text", action_text)
      .field("friendly_description", friendly_description)
      .field("category", category)
      .field("owner", owner)
      .field("deadline", deadline)
      .field("llm_confidence", llm_confidence);
}

void GraphBIssue::write_json(core::json::ObjectWriter& w) const {
  w.field("issue_text", issue_text)
      .field("severity", severity)
      .field("status", status)
      .field("llm_confidence", llm_confidence);
}

void GraphBCommitment::write_json(core::json::ObjectWriter& w) const {
  w.field("action_text", action_text).field("status", status).field("created_at", created_at);
}

void GraphBDetails::write_json(core::json::ObjectWriter& w) const {
  w.raw("actions", record_json(actions)).raw("issues", record_json(issues));
}

void EmailDetails::write_json(core::json::ObjectWriter& w) const {
  core::json::Ordered graph_a = core::json::Ordered::object();
  graph_a["candidates"] = record_json(graph_a_candidates);
  graph_a["observations"] = record_json(graph_a_observations);
  w.raw("email", record_json(email))
      .raw("graph_a", std::move(graph_a))
      .raw("graph_b", record_json(graph_b))
      .raw("commitments", record_json(commitments));
}

}  // namespace types::email_tagging

namespace {

using namespace types::email_tagging;
using query_detail::read_or_empty;
using repo_detail::read_named;

template <class T>
StoreResult<T> finish(T value, std::optional<StoreError>& e) {
  if (e) return std::unexpected(std::move(*e));
  return value;
}

StoreResult<GraphACandidate> read_candidate(const Row& row) {
  GraphACandidate c;
  std::optional<StoreError> e;
  read_or_empty(row, "candidate_type", c.candidate_type, e);
  read_or_empty(row, "candidate_text", c.candidate_text, e);
  read_or_empty(row, "confidence", c.confidence, e);
  return finish(std::move(c), e);
}

StoreResult<GraphAObservation> read_observation(const Row& row) {
  GraphAObservation o;
  std::optional<StoreError> e;
  read_or_empty(row, "observation_type", o.observation_type, e);
  read_or_empty(row, "observation_text", o.observation_text, e);
  read_named(row, "extracted_value", o.extracted_value, e);
  read_named(row, "confidence", o.confidence, e);
  return finish(std::move(o), e);
}

StoreResult<GraphBAction> read_action(const Row& row) {
  GraphBAction a;
  std::optional<StoreError> e;
  read_or_empty(row, "action_text", a.action_text, e);
  read_named(row, "friendly_description", a.friendly_description, e);
  read_named(row, "category", a.category, e);
  read_named(row, "owner", a.owner, e);
  read_named(row, "deadline", a.deadline, e);
  read_named(row, "llm_confidence", a.llm_confidence, e);
  return finish(std::move(a), e);
}

StoreResult<GraphBIssue> read_issue(const Row& row) {
  GraphBIssue i;
  std::optional<StoreError> e;
  read_or_empty(row, "issue_text", i.issue_text, e);
  read_named(row, "severity", i.severity, e);
  read_named(row, "status", i.status, e);
  read_named(row, "llm_confidence", i.llm_confidence, e);
  return finish(std::move(i), e);
}

StoreResult<GraphBCommitment> read_commitment(const Row& row) {
  GraphBCommitment c;
  std::optional<StoreError> e;
  read_or_empty(row, "action_text", c.action_text, e);
  read_or_empty(row, "status", c.status, e);
  read_or_empty(row, "created_at", c.created_at, e);
  return finish(std::move(c), e);
}

template <class T, class F>
StoreResult<std::vector<T>> rows_of(Connection& conn, std::string_view sql, std::int64_t email_id, F&& read) {
  auto st = PARVIX_TRY(conn.prepare(sql, email_id));
  return query_detail::collect<T>(st, read);
}

}  // namespace

StoreResult<EmailDetails> get_email_details(const ValidatedStore& store, std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  EmailDetails d;
  {
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT e.id AS id, e.source_message_id AS external_id, 'email' AS artifact_type, e.source AS source,"
        " e.subject AS subject,"
        " CASE WHEN a.content IS NOT NULL AND a.content <> '' THEN a.content ELSE e.body_preview END AS body_text,"
        " e.from_email AS sender_email,"
        " CASE WHEN a.from_field IS NOT NULL AND a.from_field <> '' THEN a.from_field ELSE e.from_email END"
        " AS from_field,"
        " a.to_field AS to_field, a.cc_field AS cc_field, e.received_at AS received_at, e.created_at AS created_at,"
        " COALESCE(e.is_calendar_invite, 0) AS is_calendar_invite"
        " FROM emails e LEFT JOIN artifacts a ON a.external_id = e.source_message_id AND a.artifact_type = 'email'"
        " WHERE e.id = ?",
        email_id));
    auto mail = PARVIX_TRY(query_detail::first<EmailRecord>(st, EmailRecord::from_row));
    if (!mail)
      return db_fail(DbErrorKind::RowNotFound, "no rows returned by a query that expected to return at least one row");
    d.email = std::move(*mail);
  }
  d.graph_a_candidates = PARVIX_TRY(rows_of<GraphACandidate>(
      *conn, "SELECT candidate_type, candidate_text, confidence FROM graph_a_candidates WHERE email_id = ?", email_id,
      read_candidate));
  d.graph_a_observations = PARVIX_TRY(rows_of<GraphAObservation>(
      *conn,
      "SELECT observation_type, observation_text, extracted_value, confidence FROM graph_a_observations "
      "WHERE email_id = ?",
      email_id, read_observation));
  d.graph_b.actions = PARVIX_TRY(rows_of<GraphBAction>(
      *conn,
      "SELECT action_text, friendly_description, category, owner, deadline, llm_confidence FROM graph_b_actions "
      "WHERE email_id = ? AND status = 'pending'",
      email_id, read_action));
  d.graph_b.issues = PARVIX_TRY(rows_of<GraphBIssue>(
      *conn, "SELECT issue_text, severity, status, llm_confidence FROM graph_b_issues WHERE email_id = ?", email_id,
      read_issue));
  d.commitments = PARVIX_TRY(rows_of<GraphBCommitment>(
      *conn,
      "SELECT action_text, status, created_at FROM commitments "
      "WHERE subject_entity_type = 'email' AND subject_entity_id = ?",
      email_id, read_commitment));
  return d;
}

}  // namespace parvix::store
