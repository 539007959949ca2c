#pragma once
// The data repairs that `migrate` runs after the built-in seeds, in the order
// declared here. Each one-time repair records its marker only after it
// succeeded; a failed one logs and runs again at the next start.
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

inline constexpr std::string_view kRecipientsBackfillSeedKey = "email_recipients_backfill_v1";
inline constexpr std::string_view kTranscriptDedupeMarker = "dedupe_duplicate_transcripts_v1";
inline constexpr std::string_view kRegenerateSignalsMarker = "regen_signals_at_risk_conflation_v2";
inline constexpr std::string_view kRecoverStrandedEmailsMarker = "recover_stranded_unextracted_emails_v1";

// The addresses of a To or Cc text: pieces cut at commas and semicolons,
// lower-cased, the address inside angle brackets when a display name goes
// with it; pieces without an at sign are dropped.
std::vector<std::string> split_recipient_addresses(std::string_view field);

// Once (seed key above): adds the To and Cc addresses of each mail's stored
// copy to `email_recipients` where the mail lacks them. A failure stops
// `migrate`; mails done before it stay done.
StoreResult<void> backfill_email_recipients(const ValidatedStore& store);

// Every run: fills missing issue topics in batches of 1000. A failure stops
// `migrate`; batches done before it stay done.
StoreResult<void> backfill_issue_canonical_topics(const ValidatedStore& store);

// Every run: transcript retags to mapped deals and removal of weak-match tags
// that a link tag superseded. Failures are logged and passed.
void backfill_channel_partner_tagging(const ValidatedStore& store);

// Once: links duplicate copies of one meeting to the canonical copy and drops
// the automatic project tags of the superseded copies (manual tags stay).
StoreResult<void> backfill_dedupe_duplicate_transcripts(const ValidatedStore& store);

// Once: clears the deal scoring fingerprints so deals re-derive their signals.
StoreResult<void> regenerate_signals_once(const ValidatedStore& store);

// Once: sends processed mail without any extraction back to 'pending'.
StoreResult<void> recover_stranded_unextracted_emails_once(const ValidatedStore& store);

// The six repairs above in order; an error stops `migrate`.
StoreResult<void> run_data_repairs(const ValidatedStore& store);

}  // namespace parvix::store
