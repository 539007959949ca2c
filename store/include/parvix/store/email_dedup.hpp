#pragma once
// Duplicate mail: the rules that decide whether two stored rows are copies of
// one message, the resolution that groups a mail's copies and elects one
// survivor, and the verdict that records it as supersession links.
//
// Entry point for the mail indexer: resolve_email_duplicates_for(store, id),
// called once the mail's features (fingerprint, thread key, clean preview) are
// stored. Everything else here is its machinery, exposed for the backfills and
// for tests.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One row of the duplicate-check query: the mail with its stored features.
// The four feature fields are empty when the mail has no features row.
struct DedupRow {
  std::int64_t id = 0;
  std::optional<std::string> source_kind;
  std::optional<std::string> subject;
  std::optional<std::string> from_email;
  std::optional<std::string> direction;
  std::optional<std::int64_t> received_at;
  std::int64_t is_calendar_invite = 0;
  std::optional<std::string> internet_message_id;
  std::optional<std::string> content_fingerprint;
  std::optional<std::int64_t> new_content_chars;
  std::optional<std::string> clean_body_preview;
  std::optional<std::string> thread_key;

  // Logged by a CRM connector rather than read from a mailbox.
  bool is_connector_copy() const;
  // Quote-stripped length less 50 for every "<" in the first 240 characters
  // of the preview: markup-heavy copies read worse. May be negative.
  std::int64_t readability() const;
  // The preview without its opening block of logged header lines and without
  // a "View full correspondence at" footer, lower-cased, white space collapsed.
  std::string normalized_clean_body() const;
};

enum class EmailDedupMode { Off, Shadow, Enforce };

// "off", "shadow" or "enforce".
std::string_view email_dedup_mode_name(EmailDedupMode mode);

// The mail ids of a group mapped to their recipient addresses in lower case;
// a mail without recipients has no entry.
using RecipientSets = std::map<std::int64_t, std::set<std::string>>;

inline constexpr std::string_view kTierMessageId = "t1_message_id";
inline constexpr std::string_view kTierContent = "t2_content";
inline constexpr std::string_view kTierConnectorDay = "t3_connector_day";

inline constexpr std::string_view kLinkSupersedes = "supersedes";
inline constexpr std::string_view kLinkSupersedesCandidate = "supersedes_candidate";

// One losing copy of a verdict: the tier that matched it and the key that proves it.
struct DedupLoser {
  std::int64_t email_id = 0;
  std::string tier;
  std::string evidence;

  bool operator==(const DedupLoser&) const = default;
};

// What one resolution did.
struct EmailDedupOutcome {
  std::optional<std::int64_t> survivor;  // none when off or the mail does not exist
  std::string mode;                      // the mode's name
  std::uint64_t group_size = 0;          // 0 when there is no survivor
  std::uint64_t marked = 0;              // losers recorded
  // Earlier "supersedes" links of the group released (in shadow mode: that
  // enforcement would release).
  std::uint64_t unmarked = 0;
};

namespace email_dedup {

// PARVIX_DISABLE_EMAIL_DEDUP exactly "1" turns resolution off; otherwise
// PARVIX_EMAIL_DEDUP_MODE "shadow" or "off" (ASCII case ignored, not trimmed);
// anything else enforces. Read on every call.
EmailDedupMode email_dedup_mode();
// PARVIX_EMAIL_DEDUP_MAX_TIER as 1 to 3 (0 counts as 1, 4 to 255 as 3); 3 when
// unset or not a whole number from 0 to 255. Read on every call.
int max_tier();

// A line that opens with From, To, Cc, Bcc, Sent, Date or Subject and a colon
// (leading white space and ASCII case ignored).
bool is_logged_header_line(std::string_view line);
// The value of the Sent line in the block of logged header lines that opens
// the body (first 12 lines), as a slice of `body`.
std::optional<std::string_view> logged_sent_marker(std::string_view body);
// Whether the shorter of two normalised bodies is contained in the longer: it
// must be at least half as long, and appear whole, or (from 40 characters on)
// have both its first and last 80 characters appear.
bool body_containment(std::string_view a, std::string_view b);
// Whether two rows are copies of one message under tiers up to `max_tier`.
bool pair_is_same_message(const DedupRow& a, const DedupRow& b, const RecipientSets& recipients, int max_tier);
// The copy that survives: mailbox before connector, more readable, with a
// Message-ID, earlier, lower id. `group` must not be empty.
const DedupRow& elect_survivor(std::span<const DedupRow> group);

// `st` with `ids` bound in order from parameter `first` on; a statement that
// already failed keeps its failure.
StoreResult<Statement> bind_all(StoreResult<Statement> st, std::span<const std::int64_t> ids, int first = 1);

// "<thread key>|<direction>|day:<received_at / 86400>", the evidence of a
// connector-day match.
std::string day_key(const DedupRow& row);

}  // namespace email_dedup

// Finds the copies of the stored mail `email_id`, elects one survivor and
// records the verdict under the current mode and maximum tier. Resolving again
// recomputes the whole group, so a mail that no longer belongs is released.
StoreResult<EmailDedupOutcome> resolve_email_duplicates_for(const ValidatedStore& store, std::int64_t email_id);

// Records a verdict: in shadow mode as "supersedes_candidate" links only; in
// enforce mode as "supersedes" links with the losers' tags and recipients
// moved to the survivor and the losers marked "skipped_duplicate", all in one
// transaction, their vectors dropped only after it commits. Earlier links of
// the group whose source is no longer a loser are released (status back to
// "pending", the former survivor's tags restored; with the link gone the
// embedding catch-up rebuilds the mail's vector). `group_ids` are sorted and
// distinct. Returns (losers recorded, stale links).
StoreResult<std::pair<std::uint64_t, std::uint64_t>> apply_email_dedup_verdict(const ValidatedStore& store,
                                                                               std::span<const std::int64_t> group_ids,
                                                                               std::int64_t survivor_id,
                                                                               std::span<const DedupLoser> losers,
                                                                               EmailDedupMode mode);

}  // namespace parvix::store
