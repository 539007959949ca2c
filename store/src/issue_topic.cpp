// Canonical issue topics.
#include "parvix/store/issue_topic.hpp"

#include <array>
#include <utility>

#include "parvix/core/unicode.hpp"

namespace parvix::store {

namespace {

constexpr std::string_view kNotAnIssue = "_DROP_";

// Searched in order; the first phrase found in the text decides, so longer
// phrases come before the shorter ones they contain.
constexpr std::array<std::pair<std::string_view, std::string_view>, 71> kPhrases{{
    {"status update", "_DROP_"},
    {"out of office", "_DROP_"},
    {"mutual nda", "nda"},
    {"mnda", "nda"},
    {"non-disclosure", "nda"},
    {"non disclosure", "nda"},
    {"confidentiality agreement", "nda"},
    {"confidential agreement", "nda"},
    {"client nda", "nda"},
    {"nda", "nda"},
    {"terms of service", "tos"},
    {"terms and conditions", "tos"},
    {"tos", "tos"},
    {"order form", "order_form"},
    {"requote", "pricing"},
    {"quote", "pricing"},
    {"pricing", "pricing"},
    {"payment terms", "pricing"},
    {"payment", "pricing"},
    {"competitive bid", "procurement"},
    {"procurement", "procurement"},
    {"redline", "procurement"},
    {"legal review", "procurement"},
    {"indemnification", "procurement"},
    {"liability", "procurement"},
    {"cooperative agreement", "procurement"},
    {"signature", "procurement"},
    {"contract", "procurement"},
    {"legal", "procurement"},
    {"k-12", "procurement"},
    {"compliance", "compliance"},
    {"statute", "compliance"},
    {"regulatory", "compliance"},
    {"regulation", "compliance"},
    {"privacy", "compliance"},
    {"security review", "security"},
    {"soc 2", "security"},
    {"soc2", "security"},
    {"penetration", "security"},
    {"vulnerability", "security"},
    {"security", "security"},
    {"resource hir", "staffing"},
    {"hiring", "staffing"},
    {"headcount", "staffing"},
    {"staffing", "staffing"},
    {"implementation", "implementation"},
    {"onboarding", "implementation"},
    {"kickoff", "implementation"},
    {"deployment", "implementation"},
    {"delay", "timeline"},
    {"postpone", "timeline"},
    {"target start date", "timeline"},
    {"start date", "timeline"},
    {"go live", "timeline"},
    {"go-live", "timeline"},
    {"conference", "timeline"},
    {"timeline", "timeline"},
    {"cabinet", "approval"},
    {"budget approval", "approval"},
    {"internal final approval", "approval"},
    {"internal approval", "approval"},
    {"board approval", "approval"},
    {"hr approval", "approval"},
    {"final approval", "approval"},
    {"proposal review", "approval"},
    {"internal discussion", "approval"},
    {"internal presentation", "approval"},
    {"presentation", "approval"},
    {"approval", "approval"},
    {"competitor", "competition"},
    {"competitive", "competition"},
}};

bool is_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

bool is_trailing_junk(char32_t c) {
  return core::unicode::is_white_space(c) || c == U'(' || c == U',' || c == U'-' || c == U'.' || c == U':' ||
         c == U';' || c == U'[' || c == U'\u2014';
}

std::u32string trim32(const std::u32string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && core::unicode::is_white_space(s[b])) ++b;
  while (e > b && core::unicode::is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (auto c : s) core::unicode::append_utf8(out, c);
  return out;
}

}  // namespace

std::optional<std::string> canonicalize_issue_text(std::string_view text) {
  const auto lower = core::unicode::to_lower(text);
  for (const auto& [phrase, topic] : kPhrases) {
    if (lower.find(phrase) == std::string::npos) continue;
    if (topic == kNotAnIssue) return std::nullopt;
    return std::string(topic);
  }

  std::string_view line = lower;
  if (auto nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  auto chars = core::unicode::code_points(line);
  std::u32string whole = trim32(std::u32string(chars.begin(), chars.end()));

  std::u32string candidate;
  std::size_t quote = 0;
  while (quote < whole.size() && !is_quote(whole[quote])) ++quote;
  candidate = trim32(whole.substr(0, quote));
  if (candidate.size() < 8) {
    std::u32string unquoted;
    for (auto c : whole)
      if (!is_quote(c)) unquoted.push_back(c);
    candidate = trim32(unquoted);
  }

  if (candidate.size() >= 61) {
    candidate.resize(60);
    for (std::size_t i = candidate.size(); i-- > 0;) {
      if (core::unicode::is_white_space(candidate[i])) {
        candidate.resize(i);
        break;
      }
    }
  }
  while (!candidate.empty() && is_trailing_junk(candidate.back())) candidate.pop_back();
  if (candidate.size() < 3) return std::nullopt;
  return to_utf8(candidate);
}

}  // namespace parvix::store
