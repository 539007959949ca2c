// Cleaning mail bodies for model prompts.
#include "parvix/pipelines/parvix_cleaner.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::parvix_cleaner {

namespace {

constexpr std::size_t kMaxBytes = 6000;

const core::Regex& signature_re() {
  static const core::Regex re = core::Regex::fixed(
      R"((?im)^(--|__+|thanks,?|thank you,?|best regards?,?|kind regards?,?|regards?,?|sincerely,?|cheers,?|)"
      R"(warm regards?,?|cordially,?|respectfully,?|yours truly,?|take care,?|sent from my\s+\w+|get outlook|sent via))");
  return re;
}

const core::Regex& disclaimer_re() {
  static const core::Regex re = core::Regex::fixed(
      R"((?is)(confidentiality\s+notice|legal\s+disclaimer|this\s+e?-?mail\s+(and\s+any\s+attachments?\s+)?(is|are)\s+intended|)"
      R"(privileged\s+and\s+confidential|if\s+you\s+(are\s+not|have\s+received)\s+th(e|is)\s+(intended|message)|)"
      R"(do\s+not\s+copy\s+or\s+distribute|disclaimer:))");
  return re;
}

const core::Regex& quoted_header_re() {
  static const core::Regex re = core::Regex::fixed(
      R"((?im)^(from:|sent:|to:|cc:|bcc:|subject:|date:|>+\s*|\|\s*|on\s+.{5,50}\s+wrote:))");
  return re;
}

const core::Regex& blank_run_re() {
  static const core::Regex re = core::Regex::fixed(R"((\n\s*){3,})");
  return re;
}

const core::Regex& space_run_re() {
  static const core::Regex re = core::Regex::fixed(R"([ \t]{2,})");
  return re;
}

// Lines end at "\n" (a "\r" before it is dropped); a final line break gives no
// empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto end = nl == std::string_view::npos ? text.size() : nl;
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string cut_signature(std::string_view body) {
  auto lines = split_lines(body);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (signature_re().is_match(core::unicode::trim(lines[i]))) return join_lines(lines, i);
  }
  return std::string(body);
}

std::string drop_disclaimer(std::string_view text) {
  auto lines = split_lines(text);
  std::size_t keep = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (disclaimer_re().is_match(lines[i])) {
      keep = i;
      break;
    }
  }
  return join_lines(lines, keep);
}

bool only_quote_marks(std::string_view trimmed) {
  if (trimmed.empty()) return false;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    auto c = core::unicode::decode_next(trimmed, pos);
    if (c != U'>' && !core::unicode::is_white_space(c)) return false;
  }
  return true;
}

std::string drop_quoted_headers(std::string_view text) {
  std::vector<std::string_view> kept;
  for (auto line : split_lines(text)) {
    auto trimmed = core::unicode::trim(line);
    if (only_quote_marks(trimmed) || quoted_header_re().is_match(trimmed)) continue;
    kept.push_back(line);
  }
  return join_lines(kept, kept.size());
}

// Cuts at the last white space before the cap (or at the cap without one).
std::string cap_length(std::string text, bool& truncated) {
  if (text.size() <= kMaxBytes) return text;
  truncated = true;
  auto n = core::unicode::floor_char_boundary(text, kMaxBytes);
  std::optional<std::size_t> last_space;
  for (std::size_t pos = 0; pos < n;) {
    auto at = pos;
    if (core::unicode::is_white_space(core::unicode::decode_next(text, pos))) last_space = at;
  }
  text.resize(last_space.value_or(n));
  return text;
}

std::string size_part(const std::optional<std::int64_t>& size) {
  if (!size) return {};
  auto s = *size;
  if (s <= 1023) return fmt::format(" - {} B", s);
  if (s < 1'048'576) return fmt::format(" - {:.1f} KB", static_cast<double>(s) / 1024.0);
  return fmt::format(" - {:.1f} MB", static_cast<double>(s) / 1'048'576.0);
}

std::string attachment_list(const std::vector<Attachment>& attachments) {
  std::string out = "[Attachments]\n";
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const auto& a = attachments[i];
    out += fmt::format("{}. {}", i + 1, a.name);
    if (a.mime_type) out += " (" + *a.mime_type + ")";
    out += size_part(a.size_bytes);
    out += '\n';
  }
  return out;
}

}  // namespace

std::string clean_for_ai(std::string_view body, std::vector<Attachment> attachments) {
  spdlog::debug("Cleaning email for AI body_len={} attachment_count={}", body.size(), attachments.size());
  auto text = cut_signature(body);
  text = drop_disclaimer(text);
  text = drop_quoted_headers(text);
  text = blank_run_re().replace_all_literal(text, "\n\n");
  text = space_run_re().replace_all_literal(text, " ");
  text = std::string(core::unicode::trim(text));
  bool truncated = false;
  text = cap_length(std::move(text), truncated);
  std::string out = std::move(text);
  if (truncated) out += "\n\n[Content truncated]";
  if (!attachments.empty()) out += "\n\n" + attachment_list(attachments);
  spdlog::debug("Email cleaned for AI result_len={} was_truncated={}", out.size(), truncated);
  return out;
}

}  // namespace parvix::pipelines::parvix_cleaner
