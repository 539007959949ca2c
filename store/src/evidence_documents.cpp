// Evidence documents, their claims, and the projects mails are filed to.
#include "parvix/store/evidence_documents.hpp"

#include <cmath>

#include <fmt/format.h>

#include "repo_support.hpp"

namespace parvix::store {

namespace {

namespace json = core::json;
using repo_detail::read_named;
using types::graph_b::ClaimRecord;
using types::graph_b::DocumentRecord;

constexpr std::string_view kDocumentColumns =
    "doc_id, doc_type, source_system, external_id, occurred_at, title, project_id, company_id, person_ids_json, "
    "ingested_at, metadata_json, content_ref_json, created_at";

constexpr std::string_view kClaimColumns =
    "ec.claim_id AS claim_id, ec.doc_id AS doc_id, ec.claim_type AS claim_type, "
    "ec.subject_entity_type AS subject_entity_type, ec.subject_entity_id AS subject_entity_id, "
    "ec.actor_person_id AS actor_person_id, ec.occurred_at AS occurred_at, ec.confidence_base AS confidence_base, "
    "ec.payload_json AS payload_json, ec.reason_codes_json AS reason_codes_json, ec.evidence_json AS evidence_json, "
    "ec.prompt_version AS prompt_version, ec.model_id AS model_id, ec.created_at AS created_at";

bool all_finite(const json::Sorted& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& child : v)
      if (!all_finite(child)) return false;
  return true;
}

// The compact text of a value, or an error naming what could not be written:
// JSON has no form for a non-finite number, and text must be UTF-8.
StoreResult<std::string> strict_compact(const json::Sorted& v, std::string_view what) {
  if (!all_finite(v))
    return store_fail(StoreError::other(fmt::format("Could not write the claim's {} as JSON: a number is not finite", what)));
  try {
    return v.dump(-1, ' ', false, json::Sorted::error_handler_t::strict);
  } catch (const std::exception& e) {
    return store_fail(StoreError::other(fmt::format("Could not write the claim's {} as JSON: {}", what, e.what())));
  }
}

StoreResult<std::vector<ClaimRecord>> fetch_claims(const ValidatedStore& store, const std::string& sql,
                                                   const auto&... args) {
  return repo_detail::fetch_all<ClaimRecord>(store, sql, &ClaimRecord::from_row, args...);
}

}  // namespace

StoreResult<ClaimRecord> ClaimRecord::from_row(const Row& row) {
  ClaimRecord c;
  std::optional<StoreError> e;
  read_named(row, "claim_id", c.claim_id, e);
  read_named(row, "doc_id", c.doc_id, e);
  read_named(row, "claim_type", c.claim_type, e);
  read_named(row, "subject_entity_type", c.subject_entity_type, e);
  read_named(row, "subject_entity_id", c.subject_entity_id, e);
  read_named(row, "actor_person_id", c.actor_person_id, e);
  read_named(row, "occurred_at", c.occurred_at, e);
  read_named(row, "confidence_base", c.confidence_base, e);
  read_named(row, "payload_json", c.payload_json, e);
  read_named(row, "reason_codes_json", c.reason_codes_json, e);
  read_named(row, "evidence_json", c.evidence_json, e);
  read_named(row, "prompt_version", c.prompt_version, e);
  read_named(row, "model_id", c.model_id, e);
  read_named(row, "created_at", c.created_at, e);
  if (!e && row.index_of("source_direction")) read_named(row, "source_direction", c.source_direction, e);
  if (e) return std::unexpected(std::move(*e));
  return c;
}

void ClaimRecord::write_json(core::json::ObjectWriter& w) const {
  w.field("claim_id", claim_id)
      .field("doc_id", doc_id)
      .field("claim_type", claim_type)
      .field("subject_entity_type", subject_entity_type)
      .field("subject_entity_id", subject_entity_id)
      .field("actor_person_id", actor_person_id)
      .field("occurred_at", occurred_at)
      .field("confidence_base", confidence_base)
      .field("payload_json", payload_json)
      .field("reason_codes_json", reason_codes_json)
      .field("evidence_json", evidence_json)
      .field("prompt_version", prompt_version)
      .field("model_id", model_id)
      .field("created_at", created_at)
      .field("source_direction", source_direction);
}

StoreResult<std::optional<DocumentRecord>> get_document(const ValidatedStore& store, std::string_view doc_id) {
  auto rows = PARVIX_TRY(repo_detail::fetch_all<DocumentRecord>(
      store, "SELECT " + std::string(kDocumentColumns) + " FROM documents WHERE doc_id = ?", &DocumentRecord::from_row,
      doc_id));
  if (rows.empty()) return std::optional<DocumentRecord>();
  return std::optional<DocumentRecord>(std::move(rows.front()));
}

StoreResult<bool> insert_document(const ValidatedStore& store, const DocumentRecord& d) {
  auto conn = PARVIX_TRY(store.acquire());
  auto changed = PARVIX_TRY(conn->execute(
      "INSERT INTO documents (" + std::string(kDocumentColumns) +
          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(doc_id) DO NOTHING",
      d.doc_id, d.doc_type, d.source_system, d.external_id, d.occurred_at, d.title, d.project_id, d.company_id,
      d.person_ids_json, d.ingested_at, d.metadata_json, d.content_ref_json, d.created_at));
  return changed > 0;
}

StoreResult<void> insert_claim(const ValidatedStore& store, const ClaimInsert& c) {
  auto payload = PARVIX_TRY(strict_compact(json::Sorted(c.payload), "payload"));
  auto reasons = PARVIX_TRY(strict_compact(json::Sorted(c.reason_codes), "reason codes"));
  // Each span's keys in the order doc_id, span_text, location_hint.
  std::string evidence = "[";
  for (std::size_t i = 0; i < c.evidence.size(); ++i) {
    const auto& s = c.evidence[i];
    if (i) evidence += ',';
    evidence += "{\"doc_id\":" + PARVIX_TRY(strict_compact(json::Sorted(s.doc_id), "evidence")) +
                ",\"span_text\":" + PARVIX_TRY(strict_compact(json::Sorted(s.span_text), "evidence")) +
                ",\"location_hint\":" +
                (s.location_hint ? PARVIX_TRY(strict_compact(json::Sorted(*s.location_hint), "evidence")) : "null") +
                "}";
  }
  evidence += ']';
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO evidence_claims (claim_id, doc_id, claim_type, subject_entity_type, subject_entity_id,"
      " actor_person_id, occurred_at, confidence_base, payload_json, reason_codes_json, evidence_json,"
      " prompt_version, model_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      c.claim_id, c.doc_id, c.claim_type, c.subject_entity_type, c.subject_entity_id, c.actor_person_id,
      c.occurred_at, c.confidence_base, payload, reasons, evidence, c.prompt_version, c.model_id, now));
  return {};
}

StoreResult<std::vector<ClaimRecord>> get_claims_for_doc(const ValidatedStore& store, std::string_view doc_id) {
  return fetch_claims(store, "SELECT " + std::string(kClaimColumns) + " FROM evidence_claims ec WHERE ec.doc_id = ?",
                      doc_id);
}

StoreResult<std::optional<std::int64_t>> get_email_project_id(const ValidatedStore& store, std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_optional<std::int64_t>(
      "SELECT project_id FROM email_project_tags WHERE email_id = ? AND project_id IS NOT NULL"
      " ORDER BY auto_tagged ASC, created_at DESC LIMIT 1",
      email_id);
}

StoreResult<std::set<std::int64_t>> get_tagged_email_ids(const ValidatedStore& store,
                                                         std::span<const std::int64_t> email_ids) {
  std::set<std::int64_t> out;
  if (email_ids.empty()) return out;
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < email_ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = email_ids.subspan(start, std::min(repo_detail::kInListChunk, email_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare("SELECT DISTINCT email_id FROM email_project_tags WHERE email_id IN (" +
                                       repo_detail::placeholders(chunk.size()) + ")"));
    PARVIX_TRY(repo_detail::bind_ids(st, chunk));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      out.insert(PARVIX_TRY(row.get<std::int64_t>(0)));
      return {};
    }));
  }
  return out;
}

StoreResult<std::vector<ClaimRecord>> get_deal_signal_claims_for_project(const ValidatedStore& store,
                                                                         std::int64_t project_id) {
  return fetch_claims(
      store,
      "SELECT " + std::string(kClaimColumns) +
          ", se.direction AS source_direction FROM evidence_claims ec"
          " LEFT JOIN emails se ON ec.doc_id = 'email:' || se.source_message_id"
          " WHERE ec.claim_type = 'deal_signal' AND ec.doc_id IN ("
          "  SELECT 'email:' || e.source_message_id FROM emails e JOIN email_project_tags t ON t.email_id = e.id"
          "  WHERE t.project_id = ?"
          "  UNION SELECT d.doc_id FROM documents d LEFT JOIN transcript_project_tags tpt ON tpt.doc_id = d.doc_id"
          "  WHERE d.doc_type = 'transcript' AND (d.project_id = ? OR tpt.project_id = ?)"
          "  UNION SELECT d.doc_id FROM documents d WHERE d.doc_type = 'note' AND d.project_id = ?)"
          " ORDER BY ec.occurred_at DESC, ec.created_at DESC LIMIT 500",
      project_id, project_id, project_id, project_id);
}

}  // namespace parvix::store
