#pragma once
// Meeting transcripts and the documents they sit in: the transcript row, document
// lists and moves, the enrichment back-off, CRM link status, tag questions, and
// the switches that bound the transcript enrichment scan.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Names the current shape of the enrichment prompt; transcripts marked as
// failing for good under an older marker become eligible again.
inline constexpr std::string_view kEnrichPermanentMarker = "pv1";

// One `transcripts` row.
struct TranscriptRecord {
  std::string doc_id;
  std::string provider;
  std::string meeting_id;
  std::optional<std::int64_t> meeting_start_at;
  std::optional<std::int64_t> meeting_end_at;
  std::optional<std::int64_t> duration_seconds;
  std::optional<std::string> participants_json;
  std::optional<std::string> transcript_text;
  std::optional<std::string> language;
  std::optional<std::string> raw_json;
  std::optional<std::string> salesforce_opportunity_id;
  std::optional<std::string> salesforce_account_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const TranscriptRecord&) const = default;
};

// The short document row of lists.
struct DocumentSummary {
  std::string doc_id;
  std::string doc_type;
  std::string source_system;
  std::optional<std::string> title;
  std::int64_t occurred_at = 0;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> company_id;

  bool operator==(const DocumentSummary&) const = default;
};

// One project tag of a transcript as the tag detail lists it.
struct TranscriptTagDetail {
  std::optional<std::int64_t> project_id;
  std::optional<std::string> project_name;
  std::optional<double> confidence;
  bool auto_tagged = false;
  std::optional<std::string> reason_code;
  std::int64_t created_at = 0;

  bool operator==(const TranscriptTagDetail&) const = default;
};

StoreResult<std::optional<TranscriptRecord>> get_transcript(const ValidatedStore& store, std::string_view doc_id);
// Writes the transcript row (its document row must exist). A later store keeps
// `created_at` and each Salesforce id that it does not carry.
StoreResult<void> upsert_transcript(const ValidatedStore& store, const TranscriptRecord& record);

// Documents matching every given filter, newest first.
StoreResult<std::vector<DocumentSummary>> list_documents(const ValidatedStore& store,
                                                         const std::optional<std::string>& doc_type,
                                                         const std::optional<std::string>& source_system,
                                                         std::optional<std::int64_t> project_id,
                                                         std::optional<std::int64_t> company_id, std::uint32_t limit,
                                                         std::uint32_t offset);
// True when another document supersedes this one.
StoreResult<bool> is_document_superseded(const ValidatedStore& store, std::string_view doc_id);
// Moves the document to the project (or to none); with `reprocess` the pipelines
// take it again. A transcript moved to a project also gets that project's tag.
StoreResult<void> update_document_project(const ValidatedStore& store, std::string_view doc_id,
                                          std::optional<std::int64_t> project_id, bool reprocess);

StoreResult<void> record_transcript_enrich_failure(const ValidatedStore& store, std::string_view doc_id);
// Marks the transcript as failing for good: "pv1:" and the reason.
StoreResult<void> record_transcript_enrich_permanent(const ValidatedStore& store, std::string_view doc_id,
                                                     std::string_view reason);

// "customer" when the meeting resolves to a mapped Salesforce deal, "partner_only"
// when it carries CRM ids or matches that resolve to none, else "none".
StoreResult<std::string> transcript_crm_link_status(const ValidatedStore& store, std::string_view doc_id);
StoreResult<bool> transcript_has_project_tag(const ValidatedStore& store, std::string_view doc_id);
// The transcript's tags, newest first; each column is read leniently.
StoreResult<std::vector<TranscriptTagDetail>> list_transcript_tag_detail(const ValidatedStore& store,
                                                                         std::string_view doc_id);
// (tagged mails, transcripts filed or tagged) of the project.
StoreResult<std::pair<std::int64_t, std::int64_t>> count_project_emails_and_transcripts(const ValidatedStore& store,
                                                                                        std::int64_t project_id);
// Those of the ids that some stored mail carries, looked up 500 at a time.
StoreResult<std::set<std::string>> list_existing_email_source_message_ids(const ValidatedStore& store,
                                                                          std::span<const std::string> ids);

// PARVIX_TRANSCRIPT_ENRICH_MAX_AGE_DAYS: how many days back the enrichment scan
// looks; none means no limit. Unset or unreadable: 180.
std::optional<std::int64_t> transcript_enrich_max_age_days();
// PARVIX_TRANSCRIPT_ENRICH_SKIP_COPIES: whether the scan leaves out superseded
// copies; on unless "0", "off" or "false".
bool transcript_enrich_skips_copies();

}  // namespace parvix::store
