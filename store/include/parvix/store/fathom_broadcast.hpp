#pragma once
// Fathom meetings matched to many CRM accounts are webinars, partner or team
// meetings rather than deal meetings; this is the rule that recognises them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store::fathom_broadcast {

// PARVIX_FATHOM_ACCOUNT_MATCH_MAX, read at each call: unset or empty 4; "0",
// "off", "none", "false" none (the rule is off); a positive decimal number
// (one leading "+" allowed) that number; anything else 4.
std::optional<std::uint64_t> account_match_max();

// The SQL condition, over rows of `alias` in `transcripts`, that holds for a
// Fathom meeting whose matched companies have more distinct record URLs than
// `cap`; none when the cap is absent. `alias` must be a plain identifier
// written in code (anything else gives none).
std::optional<std::string> broadcast_condition_sql(std::string_view alias, std::optional<std::uint64_t> cap);

}  // namespace parvix::store::fathom_broadcast

namespace parvix::store {

// Deletes the automatic account-level tags of broadcast Fathom meetings; the
// number removed (0 when the rule is off).
StoreResult<std::uint64_t> remove_fathom_broadcast_account_tags(const ValidatedStore& store);

}  // namespace parvix::store
