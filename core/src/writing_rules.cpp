#include "parvix/core/writing_rules.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace {

bool is_blank(std::string_view s) { return unicode::trim(s).empty(); }

bool present_and_not_blank(const std::optional<std::string>& s) { return s && !is_blank(*s); }

}  // namespace

bool WritingRules::is_active() const {
  for (const auto& w : banned_words)
    if (!is_blank(w)) return true;
  return strip_em_dashes || present_and_not_blank(greeting) || present_and_not_blank(signoff);
}

void WritingRules::read_json(json::ObjectReader& r) {
  r.defaulted("banned_words", banned_words)
      .defaulted("strip_em_dashes", strip_em_dashes)
      .optional("greeting", greeting)
      .optional("signoff", signoff)
      .defaulted("prompt_block_enabled", prompt_block_enabled);
}

void WritingRules::write_json(json::ObjectWriter& w) const {
  w.field("banned_words", banned_words)
      .field("strip_em_dashes", strip_em_dashes)
      .field("greeting", greeting)
      .field("signoff", signoff)
      .field("prompt_block_enabled", prompt_block_enabled);
}

}  // namespace parvix::core

namespace parvix::core::writing_rules {

namespace {

constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kSpacedEmDash = " \u2014 ";
constexpr std::string_view kSpacedEnDash = " \u2013 ";
constexpr std::size_t kSignoffTailBytes = 400;
constexpr std::size_t kBannedListMaxBytes = 1200;

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    auto hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::size_t count_word_occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos <= haystack.size()) {
    auto hit = haystack.find(needle, pos);
    if (hit == std::string_view::npos) break;
    auto end = hit + needle.size();
    bool before_ok = hit == 0 || !is_ascii_alnum(static_cast<unsigned char>(haystack[hit - 1]));
    bool after_ok = end == haystack.size() || !is_ascii_alnum(static_cast<unsigned char>(haystack[end]));
    if (before_ok && after_ok) ++count;
    pos = end;
  }
  return count;
}

// White-space runs collapsed to single spaces, lower-cased.
std::string normalize_words(std::string_view text) {
  std::string joined;
  for (auto word : unicode::split_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined.append(word);
  }
  return unicode::to_lower(joined);
}

// The last `max_bytes` bytes, starting at a character boundary.
std::string_view tail_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace

std::pair<std::string, std::vector<std::string>> apply_writing_rules(std::string_view draft, const WritingRules& rules) {
  std::vector<std::string> notes;
  if (!rules.is_active()) return {std::string(draft), notes};

  std::string text(draft);
  if (rules.strip_em_dashes &&
      (text.find(kEmDash) != std::string::npos || text.find(kSpacedEnDash) != std::string::npos)) {
    text = replace_all(text, kSpacedEmDash, ", ");
    text = replace_all(text, kEmDash, ", ");
    text = replace_all(text, kSpacedEnDash, ", ");
    while (text.find(",  ") != std::string::npos) text = replace_all(text, ",  ", ", ");
    notes.emplace_back("Replaced em dashes per your writing rules");
  }

  std::string haystack = unicode::to_lower(text);
  for (const auto& entry : rules.banned_words) {
    auto trimmed = unicode::trim(entry);
    if (trimmed.empty()) continue;
    std::string needle = unicode::to_lower(trimmed);
    auto count = count_word_occurrences(haystack, needle);
    if (count >= 1)
      notes.push_back(fmt::format("Banned word \"{}\" appears {} time{}", trimmed, count, count == 1 ? "" : "s"));
  }

  if (present_and_not_blank(rules.signoff)) {
    auto signoff = unicode::trim(*rules.signoff);
    auto tail = normalize_words(tail_bytes(text, kSignoffTailBytes));
    if (tail.find(normalize_words(signoff)) == std::string::npos)
      notes.push_back(fmt::format("Draft doesn't end with your signoff (\"{}\")", signoff));
  }

  if (present_and_not_blank(rules.greeting)) {
    auto greeting = unicode::trim(*rules.greeting);
    auto fixed = unicode::trim(greeting.substr(0, greeting.find('{')));
    if (!fixed.empty()) {
      auto opening = unicode::to_lower(unicode::trim_start(text));
      if (!opening.starts_with(unicode::to_lower(fixed)))
        notes.push_back(fmt::format("Draft doesn't open with your greeting (\"{}\")", greeting));
    }
  }

  return {std::move(text), std::move(notes)};
}

std::string render_prompt_block(const std::optional<WritingRules>& rules) {
  if (!rules || !rules->prompt_block_enabled || !rules->is_active()) return {};

  std::vector<std::string> lines;
  lines.emplace_back("\n\nWRITING RULES (user-configured, mandatory):");
  if (present_and_not_blank(rules->greeting))
    lines.push_back(
        fmt::format("- Open with exactly this greeting format: \"{}\"", unicode::trim(*rules->greeting)));
  if (present_and_not_blank(rules->signoff))
    lines.push_back(fmt::format("- End with exactly this signoff: \"{}\"", unicode::trim(*rules->signoff)));

  std::string banned;
  for (const auto& entry : rules->banned_words) {
    auto trimmed = unicode::trim(entry);
    if (trimmed.empty()) continue;
    if (!banned.empty()) banned += ", ";
    banned.append(trimmed);
  }
  if (!banned.empty()) {
    // Cut at the last character boundary within the budget.
    banned.resize(unicode::floor_char_boundary(banned, std::min(banned.size(), kBannedListMaxBytes)));
    lines.push_back("- Never use these words or phrases (rephrase naturally, don't mention the rule): " + banned);
  }
  if (rules->strip_em_dashes) lines.emplace_back("- Do not use em dashes; use commas or separate sentences.");
  lines.emplace_back("- Produce exactly one draft. Keep it concise.");

  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace parvix::core::writing_rules
