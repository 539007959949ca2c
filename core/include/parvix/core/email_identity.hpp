#pragma once
// Deterministic identities of mails: the thread subject key, the body without
// quoted history, the comparable Message-ID and a SHA-256 identity that lets
// every subsystem recognise copies of one mail. The values are stored and
// compared with values computed later by the other program, so they must stay
// byte-identical. Everything here is a pure function.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::core::email_identity {

struct EmailIdentity {
  std::string identity;          // hex digest of "v1|<thread key>|<outgoing>|<body_hash>"
  std::string body_hash;         // hex digest of the normalised body
  std::uint64_t body_chars = 0;  // normalised body length in code points

  bool operator==(const EmailIdentity&) const = default;
};

// The pattern that finds the first line of quoted history.
inline constexpr std::string_view kQuoteBreakPattern =
    "(?im)^(>.*$|on .{1,80} wrote:\\s*$|on .{1,80} at .{1,30} wrote:\\s*$|"
    "-----\\s*original message\\s*-----\\s*$|________________________________\\s*$)";
// The pattern that finds one leading reply or forward prefix or one bracket tag.
inline constexpr std::string_view kSubjectPrefixPattern = "^\\s*(?i)(re|fw|fwd|aw|sv|tr)\\s*:\\s*|^\\s*\\[[^\\]]{1,20}\\]\\s*";

inline constexpr std::string_view kNoSubject = "(no subject)";

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The body before its first quote break, trimmed.
std::string strip_quoted_text(std::string_view body);

// The stripped body with white space collapsed to single spaces and every
// character lower-cased by its own full mapping (no final-sigma rule).
std::string normalized_body(std::string_view body);

// Reply/forward prefixes and short bracket tags removed, trimmed, A-Z
// lower-cased; "(no subject)" for a blank subject.
std::string normalize_subject_for_thread(std::string_view subject);

// Trimmed, one outer "<" and ">" removed, A-Z lower-cased; none when the rest is
// shorter than 6 bytes or has no "@".
std::optional<std::string> normalize_message_id(std::string_view raw);

// Callers pass "" for an absent subject or body; `outgoing` is set when the
// stored direction equals "outgoing" ignoring ASCII case.
EmailIdentity compute_email_identity(std::string_view subject, std::string_view body, bool outgoing);

// A copy logged by a CRM connector: source kind exactly "hubspot", "pipedrive" or
// "salesforce", or a subject starting (after leading white space) with
// "[Gong In]" or "[Gong Out]".
bool is_connector_copy_source(std::optional<std::string_view> source_kind, std::optional<std::string_view> subject);

// ---------------------------------------------------------------------------
// Rules applied on top of is_connector_copy_source, shared so that every
// subsystem treats copies alike.

// One mail of a group of content duplicates.
struct CopyCandidate {
  std::int64_t id = 0;
  std::optional<std::string_view> source_kind;
  std::optional<std::string_view> subject;
  std::optional<std::int64_t> received_at;  // Unix seconds; absent counts as 0
};

// Strict order of preference: mailbox mails before connector copies, then the
// earlier received time, then the smaller id. Use with std::stable_sort.
bool copy_preference_less(const CopyCandidate& a, const CopyCandidate& b);
// Stable sort of a group by copy_preference_less; the first mail is the one kept.
void sort_by_copy_preference(std::vector<CopyCandidate>& group);

// A mail as seen by the connector-copy twin test.
struct TwinMail {
  std::optional<std::string_view> source_kind;
  std::optional<std::string_view> subject;
  std::optional<std::string_view> thread_key;  // the key stored with the mail's features
  std::optional<std::string_view> direction;
  std::optional<std::int64_t> received_at;  // Unix seconds
  bool is_calendar_invite = false;
  bool taken = false;  // already claimed by another mail
};

// Whether `candidate` is a connector-copy twin of `reference`.
bool is_connector_copy_twin(const TwinMail& reference, const TwinMail& candidate);
// Indices, in list order, of the candidates that are twins of `reference`.
std::vector<std::size_t> connector_copy_twins(const TwinMail& reference, std::span<const TwinMail> candidates);

}  // namespace parvix::core::email_identity
