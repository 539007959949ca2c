// Reply context: thread segments, latest intent and the prompt block.
#include "parvix/pipelines/reply_context.hpp"

#include <array>
#include <vector>

#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::reply_context {

namespace {

const core::Regex& forward_header_re() {
  static const core::Regex re = core::Regex::fixed(
      R"((?i)^\s*(-{3,}\s*original\s+message\s*-{3,}|-{3,}\s*forwarded\s+message\s*-{3,}|begin\s+forwarded\s+message:?|_{5,})\s*$)");
  return re;
}
const core::Regex& reply_header_re() {
  static const core::Regex re = core::Regex::fixed(R"((?i)^on\s+.{3,200}\s+wrote:\s*$)");
  return re;
}
const core::Regex& quoted_line_re() {
  static const core::Regex re = core::Regex::fixed(R"(^\s*>+)");
  return re;
}
const core::Regex& from_header_re() {
  static const core::Regex re = core::Regex::fixed(R"((?i)^\s*from:\s*\S)");
  return re;
}
const core::Regex& header_field_re() {
  static const core::Regex re = core::Regex::fixed(R"((?i)^\s*(sent|to|date|subject):\s*\S)");
  return re;
}

constexpr std::array<std::string_view, 9> kSignoffs{"thanks",    "cheers",       "best",
                                                    "regards",   "thank you",    "sincerely",
                                                    "cordially", "best regards", "kind regards"};

constexpr std::array<std::string_view, 15> kHandoffPhrases{
    "fyi",           "please follow up",   "please follow-up", "please handle",      "passing along",
    "passing this along", "forwarding this", "see below",       "see attached",       "for your attention",
    "for your review", "wdyt",             "can you take this", "can you handle",    "over to you"};

// Lines at "\n" (a "\r" before it dropped).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// Trimmed, lower-cased, trailing "," and "." removed.
std::string signoff_form(std::string_view line) {
  std::string s = core::unicode::to_lower(core::unicode::trim(line));
  while (!s.empty() && (s.back() == ',' || s.back() == '.')) s.pop_back();
  return s;
}

bool is_signoff(std::string_view line) {
  const auto s = signoff_form(line);
  for (auto w : kSignoffs)
    if (s == w) return true;
  return false;
}

bool is_greeting(std::string_view line) {
  const std::string_view trimmed = core::unicode::trim(line);
  if (trimmed.empty() || trimmed.size() > 59) return false;
  const std::string lower = core::unicode::to_lower(trimmed);
  if (!(lower.starts_with("hi ") || lower.starts_with("hello") || lower.starts_with("hey ") ||
        lower.starts_with("dear ")))
    return false;
  const auto points = core::unicode::code_points(lower);
  const char32_t last = points.back();
  if (last == U',' || last == U':') return true;
  if ((last >= U'a' && last <= U'z') || (last >= U'A' && last <= U'Z')) return true;
  return last > 0xA9 && core::unicode::is_alphanumeric(last) && !(last >= U'0' && last <= U'9');
}

std::size_t word_count(std::string_view text) { return core::unicode::split_white_space(text).size(); }

}  // namespace

std::string_view guidance(LatestIntent intent) {
  switch (intent) {
    case LatestIntent::Substantive:
      return "The substantive ask is in the LATEST MESSAGE. Address the REPLY ADDRESSEE and answer their points. "
             "Use the prior thread only as background.\n";
    case LatestIntent::Handoff:
      return "The LATEST MESSAGE is a brief handoff. The substantive content sits in the FORWARDED/PRIOR section. "
             "Address the REPLY ADDRESSEE (the person who handed this off) \u2014 acknowledge the handoff and respond "
             "to the underlying request. Do NOT greet anyone named only in the forwarded section.\n";
    case LatestIntent::NoCoverText:
      return "There is no cover text on this forward. Address the REPLY ADDRESSEE (who forwarded the message). "
             "Respond to the underlying request from the forwarded section, but the reply goes to the REPLY "
             "ADDRESSEE \u2014 NOT the original author below.\n";
  }
  return {};
}

std::string strip_leading_greeting_and_signoff(std::string_view text) {
  auto lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (core::unicode::trim(lines[i]).empty()) continue;
    if (is_greeting(lines[i])) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  for (std::size_t pass = 0, passes = lines.size(); pass < passes && !lines.empty(); ++pass) {
    const auto last = lines.back();
    if (is_signoff(last)) {
      lines.pop_back();
      continue;
    }
    const bool only = lines.size() == 1;
    if (core::unicode::trim(last).empty() && !only) {
      lines.pop_back();
      continue;
    }
    if (!only && word_count(last) <= 2 && is_signoff(lines[lines.size() - 2])) {
      lines.pop_back();
      continue;
    }
    break;
  }
  return join(lines, 0, lines.size());
}

ThreadSegments split_email_segments(std::string_view body) {
  ThreadSegments out;
  if (core::unicode::trim(body).empty()) return out;
  const auto lines = split_lines(body);
  std::optional<std::size_t> split;
  bool forward = false;
  for (std::size_t i = 0; i < lines.size() && !split; ++i) {
    const auto line = core::unicode::trim_end(lines[i]);
    if (forward_header_re().is_match(line)) {
      split = i;
      forward = true;
    } else if (reply_header_re().is_match(line) || quoted_line_re().is_match(line)) {
      split = i;
    } else if (from_header_re().is_match(line)) {
      for (std::size_t j = i + 1; j < lines.size() && j <= i + 4; ++j) {
        if (header_field_re().is_match(core::unicode::trim_end(lines[j]))) {
          split = i;
          forward = true;
          break;
        }
      }
    }
  }
  if (split) {
    out.latest = std::string(core::unicode::trim_end(join(lines, 0, *split)));
    std::string prior = join(lines, *split, lines.size());
    while (!prior.empty() && prior.back() == '\n') prior.pop_back();
    out.prior = std::move(prior);
    out.prior_is_forward = forward;
    out.prior_is_reply = !forward;
  } else {
    out.latest = std::string(core::unicode::trim_end(body));
  }
  out.latest_word_count = word_count(strip_leading_greeting_and_signoff(out.latest));
  return out;
}

LatestIntent classify_latest_intent(const ThreadSegments& segments) {
  if (!segments.prior) return LatestIntent::Substantive;
  if (core::unicode::trim(segments.latest).empty()) return LatestIntent::NoCoverText;
  if (segments.latest_word_count < 15) return LatestIntent::Handoff;
  if (segments.latest_word_count >= 40) return LatestIntent::Substantive;
  const std::string text =
      core::unicode::to_lower(strip_leading_greeting_and_signoff(core::unicode::trim(segments.latest)));
  for (auto phrase : kHandoffPhrases)
    if (text.find(phrase) != std::string::npos) return LatestIntent::Handoff;
  return LatestIntent::Substantive;
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  const auto prefix = core::unicode::prefix_chars(text, max_chars);
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix) + "\u2026[truncated]";
}

std::string render_reply_context_block(std::string_view addressee, std::string_view subject,
                                       const ThreadSegments& segments, LatestIntent intent,
                                       std::size_t latest_max_chars, std::size_t prior_max_chars) {
  const std::string_view who_trimmed = core::unicode::trim(addressee);
  const std::string who = who_trimmed.empty() ? "(unknown sender)" : std::string(who_trimmed);
  const std::string_view subject_trimmed = core::unicode::trim(subject);
  std::string out;
  out += "REPLY ADDRESSEE: " + who + "\n";
  out += "SUBJECT: " + (subject_trimmed.empty() ? std::string("(no subject)") : std::string(subject_trimmed)) + "\n\n";
  out += "LATEST MESSAGE (from " + who + "):\n";
  out += core::unicode::trim(segments.latest).empty() ? std::string("(empty \u2014 no cover text on this forward)")
                                                      : truncate_chars(segments.latest, latest_max_chars);
  out += "\n";
  if (segments.prior) {
    const char* label = segments.prior_is_forward ? "FORWARDED CONTEXT"
                        : segments.prior_is_reply ? "PRIOR THREAD"
                                                  : "PRIOR CONTEXT";
    out += "\n";
    out += label;
    out += " (background \u2014 do not address authors here unless they are also the REPLY ADDRESSEE):\n";
    out += truncate_chars(*segments.prior, prior_max_chars);
    out += "\n";
  }
  out += "\nINTENT GUIDANCE: ";
  out += guidance(intent);
  return out;
}

}  // namespace parvix::pipelines::reply_context
