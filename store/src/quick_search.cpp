// Quick-search scoring, labels and the contact rule of meeting items.
#include "parvix/store/quick_search.hpp"

#include <algorithm>

#include "parvix/core/unicode.hpp"

namespace parvix::store {

namespace {

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return core::unicode::ascii_lower(text.substr(0, prefix.size())) == core::unicode::ascii_lower(prefix);
}

}  // namespace

double quick_match_score(std::string_view text, std::string_view query, double exact, double prefix,
                         double contains) {
  auto t = core::unicode::to_lower(core::unicode::trim(text));
  auto q = core::unicode::to_lower(core::unicode::trim(query));
  if (t.empty() || q.empty()) return 0.0;
  if (t == q) return exact;
  if (t.starts_with(q)) return prefix;
  if (t.find(q) != std::string::npos) return contains;
  return 0.0;
}

std::string trim_for_label(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return {};
  auto head = core::unicode::prefix_chars(text, max_chars);
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "\u2026";
}

std::int64_t quick_search_unix_now(const core::Clock& clock) { return std::max<std::int64_t>(0, clock.unix_seconds()); }

}  // namespace parvix::store

namespace parvix::store::contact_activity {

bool transcript_counts_as_contact(std::string_view source, std::string_view title,
                                  std::optional<std::int64_t> occurred_at, std::int64_t now) {
  if (core::unicode::ascii_lower(core::unicode::trim(source)) != "salesforce") return true;
  if (!starts_with_ascii_ci(title, "[Salesforce Call]") && !starts_with_ascii_ci(title, "[Salesforce Meeting]"))
    return false;
  return now >= occurred_at.value_or(0);
}

}  // namespace parvix::store::contact_activity
