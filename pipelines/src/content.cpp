// A mail's text without quoted history, its hash, preview and links.
#include "parvix/pipelines/content.hpp"

#include <unordered_set>

#include "parvix/core/hash.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::pipelines::content {

namespace {

const core::Regex& url_re() {
  static const core::Regex re = core::Regex::fixed(R"(https?://[^\s<>\[\]"']+)");
  return re;
}

const core::Regex& quoted_text_re() {
  static const core::Regex re = core::Regex::fixed(
      R"((?m)^>+.*$|On .+ wrote:|From:.*Sent:.*To:|-----Original Message-----|________________________________)");
  return re;
}

// Cut at the last white space before `max` bytes, or at `max` (on a character boundary) when there is none.
std::string_view cut_at_white_space(std::string_view text, std::size_t max) {
  const auto n = core::unicode::floor_char_boundary(text, max);
  std::optional<std::size_t> last_space;
  for (std::size_t pos = 0; pos < n;) {
    const auto at = pos;
    if (core::unicode::is_white_space(core::unicode::decode_next(text, pos))) last_space = at;
  }
  return text.substr(0, last_space.value_or(n));
}

std::string strip_quoted_history(std::string_view body) {
  std::string out;
  bool quoted = false;
  std::size_t start = 0;
  while (start < body.size()) {
    auto nl = body.find('\n', start);
    auto end = nl == std::string_view::npos ? body.size() : nl;
    auto line = body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = nl == std::string_view::npos ? body.size() : nl + 1;
    if (quoted_text_re().is_match(line)) {
      quoted = true;
      continue;
    }
    if (quoted || core::unicode::trim_start(line).starts_with('>')) continue;
    out.append(line);
    out += '\n';
  }
  return std::string(core::unicode::trim(out));
}

}  // namespace

std::vector<ExtractedLink> extract_links(std::string_view text) {
  std::vector<ExtractedLink> out;
  std::unordered_set<std::string> seen;
  std::size_t position = 0;
  for (const auto& m : url_re().find_all(text)) {
    const std::size_t ordinal = position++;
    std::string_view url = m.text();
    while (!url.empty() && (url.back() == ')' || url.back() == ',' || url.back() == '.')) url.remove_suffix(1);
    if (!seen.insert(std::string(url)).second) continue;
    ExtractedLink link{std::string(url), std::nullopt, ordinal};
    if (auto parts = core::url::parse(url); parts && !parts->host.empty())
      link.domain = core::unicode::to_lower(parts->host);
    out.push_back(std::move(link));
  }
  return out;
}

PipelineResult<EmailContent> extract_content(const EmailRaw& email) {
  std::string_view body = email.body_text ? std::string_view(*email.body_text) : std::string_view();
  if (body.size() > kMaxBodyBytes) body = body.substr(0, core::unicode::floor_char_boundary(body, kMaxBodyBytes));

  EmailContent content;
  content.text = strip_quoted_history(body);
  content.content_hash = core::sha256_hex(body);
  if (content.text.size() <= kPreviewBytes) {
    content.preview = content.text;
  } else {
    content.preview = std::string(cut_at_white_space(content.text, kPreviewBytes)) + "...";
  }
  content.links = extract_links(body);
  if (email.body_html) {
    std::unordered_set<std::string> known;
    for (const auto& l : content.links) known.insert(l.url);
    for (auto& link : extract_links(*email.body_html))
      if (known.insert(link.url).second) content.links.push_back(std::move(link));
  }
  content.subject = email.subject;
  content.language = "en";
  content.body_length = body.size();
  return content;
}

}  // namespace parvix::pipelines::content
