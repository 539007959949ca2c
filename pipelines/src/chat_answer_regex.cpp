// Bounded pattern runs over model replies.
#include "chat_answer_regex.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::chat::answer {

core::Regex reply_pattern(std::string_view pattern) {
  core::RegexOptions options;
  options.untrusted = true;
  return core::Regex::fixed(pattern, options);
}

std::string valid_utf8(std::string_view text) {
  if (core::unicode::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) core::unicode::append_utf8(out, core::unicode::decode_next(text, pos));
  return out;
}

std::vector<DelimitedSpan> delimited_spans(std::string_view text, const core::Regex& open, const core::Regex& close) {
  std::vector<DelimitedSpan> spans;
  auto opens = open.find_all(text);
  if (opens.empty()) return spans;
  auto closes = close.find_all(text);
  std::size_t pos = 0;
  std::size_t next_close = 0;
  for (const auto& o : opens) {
    if (o.start() < pos) continue;
    while (next_close < closes.size() && closes[next_close].start() < o.end()) ++next_close;
    // No close after this opening means none after any later one either.
    if (next_close == closes.size()) break;
    const auto& c = closes[next_close];
    spans.push_back(DelimitedSpan{o.start(), o.end(), c.start(), c.end()});
    pos = c.end();
  }
  return spans;
}

std::string remove_delimited(std::string_view text, const core::Regex& open, const core::Regex& close) {
  std::string out;
  std::size_t last = 0;
  for (const auto& span : delimited_spans(text, open, close)) {
    out.append(text.substr(last, span.start - last));
    last = span.end;
  }
  out.append(text.substr(last));
  return out;
}

}  // namespace parvix::pipelines::chat::answer
