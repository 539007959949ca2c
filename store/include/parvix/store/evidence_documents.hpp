#pragma once
// The evidence registry: one `documents` row per piece of evidence (a mail is
// "email:" followed by its provider message id), the append-only claims
// extracted from documents, and the questions of which project a mail is
// filed to. Events are inserted with `insert_event` of tasks.hpp.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/mail_rows.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/tasks.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::graph_b {

// One quoted snippet behind a claim.
struct EvidenceSpan {
  std::string doc_id;
  std::string span_text;
  std::optional<std::string> location_hint;
  bool operator==(const EvidenceSpan&) const = default;
};

// One `evidence_claims` row; `source_direction` is the direction of the mail
// the claim came from, where the query supplies it.
struct ClaimRecord {
  std::string claim_id;
  std::string doc_id;
  std::string claim_type;
  std::string subject_entity_type;
  std::optional<std::string> subject_entity_id;
  std::optional<std::int64_t> actor_person_id;
  std::int64_t occurred_at = 0;
  double confidence_base = 0.0;
  std::string payload_json;
  std::optional<std::string> reason_codes_json;
  std::string evidence_json;
  std::optional<std::string> prompt_version;
  std::optional<std::string> model_id;
  std::int64_t created_at = 0;
  std::optional<std::string> source_direction;

  static StoreResult<ClaimRecord> from_row(const Row& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ClaimRecord&) const = default;
};

}  // namespace types::graph_b

// The document, or none.
StoreResult<std::optional<types::graph_b::DocumentRecord>> get_document(const ValidatedStore& store,
                                                                        std::string_view doc_id);

// Inserts the document; true when it was inserted, false when a document with
// that id was there already (it keeps all its values).
StoreResult<bool> insert_document(const ValidatedStore& store, const types::graph_b::DocumentRecord& document);

struct ClaimInsert {
  std::string claim_id;
  std::string doc_id;
  std::string claim_type;  // "task_extracted", "event_extracted", "commitment_candidate", …
  std::string subject_entity_type;
  std::optional<std::string> subject_entity_id;
  std::optional<std::int64_t> actor_person_id;
  std::int64_t occurred_at = 0;
  double confidence_base = 0.0;
  core::json::Value payload;  // written compactly with object keys ascending
  std::vector<std::string> reason_codes;
  std::vector<types::graph_b::EvidenceSpan> evidence;
  std::optional<std::string> prompt_version;
  std::optional<std::string> model_id;
};

// Inserts one claim stamped with the current time. A claim id that exists
// fails with the database's "UNIQUE constraint" error. A payload, reason code
// or span that cannot be written as JSON (a number that is not finite, text
// that is not UTF-8) fails and stores nothing.
StoreResult<void> insert_claim(const ValidatedStore& store, const ClaimInsert& claim);

// Every claim of the document, in the database's order.
StoreResult<std::vector<types::graph_b::ClaimRecord>> get_claims_for_doc(const ValidatedStore& store,
                                                                         std::string_view doc_id);

// The project the mail is filed to: a tag set by hand before an automatic
// one, then the newest; rows without a project are passed over.
StoreResult<std::optional<std::int64_t>> get_email_project_id(const ValidatedStore& store, std::int64_t email_id);

// Those of the mails that have any `email_project_tags` row (an untagged row
// counts); ids go 500 per statement.
StoreResult<std::set<std::int64_t>> get_tagged_email_ids(const ValidatedStore& store,
                                                         std::span<const std::int64_t> email_ids);

// Up to 500 "deal_signal" claims of the project's mails, transcripts (by their
// own project or a transcript tag) and notes, newest `occurred_at` first, then
// newest `created_at`, each with the direction of its mail where known.
StoreResult<std::vector<types::graph_b::ClaimRecord>> get_deal_signal_claims_for_project(const ValidatedStore& store,
                                                                                         std::int64_t project_id);

}  // namespace parvix::store
