#pragma once
// The canonical topic of a free issue text, by which issues of one subject are
// grouped across mails.
#include <optional>
#include <string>
#include <string_view>

namespace parvix::store {

// A topic from the phrase table when a phrase occurs in the lower-cased text
// (none for texts that are not issues), else a short topic cut from the text's
// first line; none when fewer than three characters remain.
std::optional<std::string> canonicalize_issue_text(std::string_view text);

}  // namespace parvix::store
