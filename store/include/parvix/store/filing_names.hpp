#pragma once
// Company names as filing compares them: the words of a text, the key of a
// company name without legal forms, the one company a subject names, and the
// on/off switches of the filing rules.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvix::store::filing_rules {

// Maximal runs of letters and digits (any script), fully lower-cased.
std::vector<std::string> words(std::string_view text);

// The words that stand for a company name: the part before "(", without a
// leading "the" and trailing legal forms; none when shorter than 3 characters
// or a single generic word.
std::optional<std::vector<std::string>> company_name_key(std::string_view name);

// The one company of `companies` that the text (a subject, reply prefixes
// stripped) names; none when no company or several are named. Keys equal to
// an excluded key (joined by blanks) never match.
std::optional<std::int64_t> named_company(std::string_view text,
                                          std::span<const std::pair<std::int64_t, std::string>> companies,
                                          const std::set<std::string>& excluded_keys);

// An on/off switch: off for "0", "off" or "false" (trimmed, any case); on
// when unset, empty or anything else.
bool env_on(std::string_view name);

}  // namespace parvix::store::filing_rules
