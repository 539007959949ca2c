#pragma once
// Patterns run over model replies. Replies are outside text, so every pattern
// runs under PCRE2's match and depth limits, and a limit reached counts as no
// match. Those limits hold per start position only, so patterns that would
// rescan the rest of the text from every start ("<think>.*?</think>" over a
// reply of unclosed tags) are run as two linear scans instead.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/regex.hpp"

namespace parvix::pipelines::chat::answer {

core::Regex reply_pattern(std::string_view pattern);

// Patterns only match valid UTF-8: stray bytes of a reply become U+FFFD first.
std::string valid_utf8(std::string_view text);

// One match of `open` up to the first match of `close` that starts after it.
struct DelimitedSpan {
  std::size_t start = 0;        // start of the opening match
  std::size_t inner_start = 0;  // end of the opening match
  std::size_t inner_end = 0;    // start of the closing match
  std::size_t end = 0;          // end of the closing match
};

// The spans that `open.*?close` (dot matching line breaks) finds left to right,
// in linear time. Neither pattern may match an empty text or overlap itself.
std::vector<DelimitedSpan> delimited_spans(std::string_view text, const core::Regex& open, const core::Regex& close);

// The text without its delimited spans.
std::string remove_delimited(std::string_view text, const core::Regex& open, const core::Regex& close);

}  // namespace parvix::pipelines::chat::answer
