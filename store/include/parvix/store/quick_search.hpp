#pragma once
// Scoring and labels of the quick search's candidates, and its reading of the
// clock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/clock.hpp"

namespace parvix::store {

// Both trimmed and lower-cased: `exact` when equal, `prefix` when the text
// starts with the query, `contains` when it holds it, else 0 (also for an
// empty text or query).
double quick_match_score(std::string_view text, std::string_view query, double exact, double prefix,
                         double contains);

// The first `max_chars` characters followed by "…" when the text is longer;
// whole characters only; empty for a maximum of 0.
std::string trim_for_label(std::string_view text, std::size_t max_chars);

// Whole Unix seconds; 0 for a clock before 1970.
std::int64_t quick_search_unix_now(const core::Clock& clock = core::system_clock());

}  // namespace parvix::store

namespace parvix::store::contact_activity {

// Whether a meeting item counts as a contact with the customer: anything not
// from Salesforce does; a Salesforce item only when it is a logged call or
// meeting whose time (0 when absent) is not after now.
bool transcript_counts_as_contact(std::string_view source, std::string_view title,
                                  std::optional<std::int64_t> occurred_at, std::int64_t now);

}  // namespace parvix::store::contact_activity
