// Mail text for chat chunks, excerpts, prompt formats of times and amounts, citations and deep links.
#include "parvix/pipelines/chat_retrieval_text.hpp"

#include <cmath>

#include <fmt/format.h>

#include "chat_retrieval_lines.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"
#include "parvix/pipelines/chat_retrieval_patterns.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

constexpr std::size_t kSnippetBytes = 240;
constexpr std::size_t kMailBytes = 8000;
constexpr std::size_t kDeepMailBytes = 24000;
constexpr std::size_t kShortMailChars = 39;
constexpr std::string_view kExcerptMarker = "\n...[truncated]...\n";

// The longest prefix of at most `max_bytes` that ends on a character boundary, then "...".
std::string cap_bytes(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  text.resize(core::unicode::floor_char_boundary(text, max_bytes));
  text += "...";
  return text;
}

// Regular expressions only run over valid UTF-8; stray bytes become U+FFFD.
std::string valid_utf8(std::string_view text) {
  if (core::unicode::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) core::unicode::append_utf8(out, core::unicode::decode_next(text, pos));
  return out;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out += to;
    last = at + from.size();
  }
  out.append(text, last);
  text = std::move(out);
}

std::string strip_tags_and_entities(std::string_view body) {
  std::string text = valid_utf8(body);
  if (const auto* tag = HTML_TAG_RE()) text = tag->replace_all_literal(text, " ");
  // Order matters: "&amp;lt;" decodes twice, to "<".
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
  };
  for (auto [entity, plain] : kEntities) replace_every(text, entity, plain);
  return text;
}

// Everything from the first reply header or quoted-block line on is dropped;
// an indented ">" line is dropped alone.
std::string drop_quoted_reply(std::string_view text) {
  const auto* quoted = QUOTED_BLOCK_RE();
  std::string kept;
  bool in_quote = false;
  for (auto line : split_lines(text)) {
    if (quoted && quoted->is_match(line)) {
      in_quote = true;
      continue;
    }
    if (core::unicode::trim_start(line).starts_with('>') || in_quote) continue;
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

std::string cut_signature(std::string text) {
  if (const auto* signature = SIGNATURE_RE())
    if (auto m = signature->find(text)) text.resize(m->start());
  return text;
}

// One path segment: ids of mail, attachments and transcripts ("-._~:@", letters
// and digits) pass unchanged, while "/", "?", "#" and a bare "." or ".." cannot
// move the route elsewhere. The front end decodes the segment.
std::string encode_path_segment(std::string_view id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  std::string out;
  out.reserve(id.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] == ':' || id[i] == '@') out += id[i];
    else out += core::url::percent_encode(id.substr(i, 1));
  }
  return out;
}

struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute;
};

// Days since 1970-01-01 to a proleptic Gregorian date (floor division throughout).
CivilTime civil_from_unix(std::int64_t secs) {
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem % 3600 / 60)};
}

constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;

}  // namespace

std::vector<types::ChatCitation> build_citations(const std::vector<types::ChatChunk>& chunks) {
  std::vector<types::ChatCitation> out;
  out.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    types::ChatCitation c;
    c.chunk_id = chunk.chunk_id;
    c.source_type = chunk.source_type;
    c.source_id = chunk.source_id;
    c.title = chunk.title;
    c.snippet = cap_bytes(std::string(core::unicode::trim(chunk.text)), kSnippetBytes);
    c.deep_link = build_deep_link(chunk.source_type, chunk.source_id);
    c.created_at = chunk.created_at;
    out.push_back(std::move(c));
  }
  return out;
}

std::string build_deep_link(std::string_view source_type, std::string_view source_id) {
  std::string_view prefix = "/emails/";
  if (source_type == "kb")
    prefix = "/knowledge/";
  else if (source_type == "product_help")
    prefix = "/help/";
  else if (source_type == "attachment")
    prefix = "/attachments/";
  else if (source_type == "transcript")
    prefix = "/transcripts/";
  return std::string(prefix) + encode_path_segment(source_id);
}

std::string clean_email_text(std::string_view body) {
  const std::string decoded = strip_tags_and_entities(body);
  std::string text = collapse_whitespace(cut_signature(drop_quoted_reply(decoded)));
  if (!deep_context_enabled()) return cap_bytes(std::move(text), kMailBytes);
  // A mail that is almost all quotation keeps its quotation.
  if (core::unicode::char_count(text) <= kShortMailChars) {
    std::string whole = collapse_whitespace(decoded);
    if (whole.size() > text.size()) text = std::move(whole);
  }
  return cap_bytes(std::move(text), kDeepMailBytes);
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool last_blank = false;
  for (auto line : split_lines(text)) {
    auto trimmed = core::unicode::trim(line);
    if (trimmed.empty()) {
      if (!last_blank) out += '\n';
      last_blank = true;
      continue;
    }
    out.append(trimmed);
    out += '\n';
    last_blank = false;
  }
  return std::string(core::unicode::trim(out));
}

std::string head_tail_excerpt(std::string_view text, std::size_t max_chars) {
  const std::size_t chars = core::unicode::char_count(text);
  if (chars <= max_chars) return std::string(text);
  const std::size_t head = max_chars / 4;
  const std::size_t tail = max_chars - head;
  std::string out(core::unicode::prefix_chars(text, head));
  out += kExcerptMarker;
  out += text.substr(core::unicode::prefix_chars(text, chars - tail).size());
  return out;
}

std::optional<std::string> render_email_chunk(const types::EmailRow& row) {
  auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  std::string header;
  if (present(row.from_field)) {
    header += fmt::format("From: {}\n", *row.from_field);
  } else if (present(row.from_email)) {
    if (present(row.from_name))
      header += fmt::format("From: {} <{}>\n", *row.from_name, *row.from_email);
    else
      header += fmt::format("From: {}\n", *row.from_email);
  }
  if (present(row.to_field)) header += fmt::format("To: {}\n", *row.to_field);
  if (present(row.cc_field)) header += fmt::format("Cc: {}\n", *row.cc_field);
  if (row.effective_ts > 0) header += fmt::format("Date: {}\n", format_unix_timestamp(row.effective_ts));
  if (present(row.subject)) header += fmt::format("Subject: {}\n", *row.subject);

  std::string text = header;
  if (!header.empty()) text += '\n';
  if (row.full_body) text += clean_email_text(*row.full_body);
  auto trimmed = core::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string format_amount_compact(double amount) {
  const double magnitude = std::fabs(amount);
  if (magnitude >= 1e9) return fmt::format("${:.1f}B", amount / 1e9);
  if (magnitude >= 1e6) return fmt::format("${:.1f}M", amount / 1e6);
  if (magnitude >= 1e3) return fmt::format("${:.0f}k", amount / 1e3);
  return fmt::format("${:.0f}", amount);
}

std::string format_unix_timestamp(std::int64_t unix_seconds) {
  const CivilTime t = civil_from_unix(unix_seconds);
  if (t.year < kMinYear || t.year > kMaxYear) return fmt::format("{}", unix_seconds);
  const std::string year =
      (t.year >= 0 && t.year <= 9999) ? fmt::format("{:04}", t.year) : fmt::format("{:+05}", t.year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02} UTC", year, t.month, t.day, t.hour, t.minute);
}

std::string format_relative_timestamp(std::int64_t unix_seconds, const core::Clock& clock) {
  const std::int64_t now = std::max<std::int64_t>(clock.unix_seconds(), 0);
  // Unsigned, so a time in the future counts as very old.
  const std::uint64_t diff = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(unix_seconds);
  if (diff > 31'536'000) return format_unix_timestamp(unix_seconds);
  if (diff < 60) return "just now";
  if (diff < 3600) return fmt::format("{}m ago", diff / 60);
  if (diff < 86400) return fmt::format("{}h ago", diff / 3600);
  return fmt::format("{}d ago", diff / 86400);
}

}  // namespace parvix::pipelines::chat::retrieval
