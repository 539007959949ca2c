#pragma once
// Graph B processing state with its retry schedule, topic resolution, issue
// topics, fact-text cleaning, the suggested-action refresh of the mail-list
// cache, document reprocessing and pipeline-run progress.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/issue_topic.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The class of one failed Graph B attempt.
struct GraphBFailureClass {
  enum class Kind { RateLimited, RetryAfter, QuotaExhausted, Transient, Hard };
  Kind kind = Kind::Hard;
  std::uint64_t retry_after_secs = 0;  // RetryAfter only

  static GraphBFailureClass rate_limited() { return {Kind::RateLimited, 0}; }
  static GraphBFailureClass retry_after(std::uint64_t secs) { return {Kind::RetryAfter, secs}; }
  static GraphBFailureClass quota_exhausted() { return {Kind::QuotaExhausted, 0}; }
  static GraphBFailureClass transient() { return {Kind::Transient, 0}; }
  static GraphBFailureClass hard() { return {Kind::Hard, 0}; }
};

// Hard failures from this many on keep a mail in quarantine.
inline constexpr std::int64_t kGraphBQuarantineAttempts = 5;
inline constexpr std::int64_t kGraphBQuarantineDelaySecs = 21'600;
// Suggested actions are refreshed in statements of at most this many mails.
inline constexpr std::size_t kSuggestedActionGroup = 200;

// Marks the mails done (one transaction): attempts 0, no retry, no error.
StoreResult<void> mark_graph_b_processed(const ValidatedStore& store, std::span<const std::int64_t> email_ids,
                                         std::string_view extractor_version);
// Schedules the mail's next attempt by the failure class; a done mail stays done.
StoreResult<void> record_graph_b_failure(const ValidatedStore& store, std::int64_t email_id,
                                         const GraphBFailureClass& failure, std::string_view error_text);
// Sets `processing_status` "processed" on the mails; the number changed.
StoreResult<std::int64_t> mark_emails_as_processed(const ValidatedStore& store, std::span<const std::int64_t> email_ids);
// Resolves the project's open issues of the topic and mitigates the matching
// risk in the signal ledger; the number of issues resolved.
StoreResult<std::int64_t> apply_resolution_for_topic(const ValidatedStore& store, std::int64_t project_id,
                                                     std::string_view canonical_topic,
                                                     std::int64_t resolving_email_id);
// A fact text without markup, entities and extra white space; none when what
// is left is not a sentence-like fact.
std::optional<std::string> normalize_graph_b_fact_text(std::string_view text);
// Recomputes the suggested action of the mails in the computed mail cache, in
// groups of kSuggestedActionGroup, all in one transaction.
StoreResult<void> refresh_email_computed_cache_batch(const ValidatedStore& store,
                                                     std::span<const std::int64_t> email_ids);
StoreResult<void> increment_pipeline_run_processed_emails(const ValidatedStore& store, std::string_view run_id);
StoreResult<std::int64_t> reset_document_processed_at(const ValidatedStore& store, std::string_view doc_id);
StoreResult<std::int64_t> delete_evidence_claims_for_doc(const ValidatedStore& store, std::string_view doc_id);

}  // namespace parvix::store
