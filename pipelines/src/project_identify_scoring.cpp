// Scoring a mail against a project: identifier matching, team, company,
// keyword and content-word signals.
#include "parvix/pipelines/project_identify_scoring.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "parvix/core/env.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/parvix_cleaner.hpp"

namespace parvix::pipelines::project_identify {

namespace {

namespace uni = core::unicode;

constexpr std::array<std::string_view, 32> kKeywordStopWords{
    "the",   "and",  "for",   "with", "from",  "that",   "this",    "your",        "you",    "our",   "are",
    "was",   "were", "have",  "has",  "had",   "will",   "would",   "about",       "into",   "their", "there",
    "than",  "after", "before", "subject", "re", "fw",   "fwd",     "project",     "opportunity", "update"};

constexpr std::array<std::string_view, 108> kSemanticStopWords{
    "the",   "be",     "to",    "of",    "and",   "a",     "in",    "that",  "have",   "i",      "it",     "for",
    "not",   "on",     "with",  "he",    "as",    "you",   "do",    "at",    "this",   "but",    "his",    "by",
    "from",  "they",   "we",    "say",   "her",   "she",   "or",    "an",    "will",   "my",     "one",    "all",
    "would", "there",  "their", "what",  "so",    "up",    "out",   "if",    "about",  "who",    "get",    "which",
    "go",    "me",     "when",  "make",  "can",   "like",  "time",  "no",    "just",   "him",    "know",   "take",
    "people", "into",  "year",  "your",  "good",  "some",  "could", "them",  "see",    "other",  "than",   "then",
    "now",   "look",   "only",  "come",  "its",   "over",  "think", "also",  "back",   "after",  "use",    "two",
    "how",   "our",    "work",  "first", "well",  "way",   "even",  "new",   "want",   "because", "any",   "these",
    "give",  "day",    "most",  "us",    "is",    "are",   "was",   "were",  "been",   "project", "opportunity",
    "review"};

constexpr std::array<std::string_view, 6> kContextStopWords{"team", "review", "update", "project", "meeting",
                                                            "opportunity"};

template <std::size_t N>
bool contains_word(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Compiled once per process and shared.
const core::Regex& html_tag_re() {
  static const core::Regex re = core::Regex::fixed("<[^>]+>");
  return re;
}

// The pieces of the text between characters that are not letters or digits.
std::vector<std::string_view> alnum_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    auto at = pos;
    if (!uni::is_alphanumeric(uni::decode_next(text, pos))) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (auto piece : uni::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
}

std::string clean_subject(std::string_view subject) {
  std::string text(subject);
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return collapse_white_space(text);
}

std::string clean_body(std::string_view body) {
  auto text = html_tag_re().replace_all_literal(body, " ");
  replace_all(text, "&nbsp;", " ");
  replace_all(text, "&amp;", "&");
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  replace_all(text, "&apos;", "'");
  return collapse_white_space(parvix_cleaner::clean_for_ai(text, {}));
}

// The text as a literal inside a pattern: every ASCII character that is not a
// letter or digit is escaped (always literal in PCRE2), the rest stays.
std::string escape_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

// Start offsets of the whole-word matches of `token`; none when the pattern
// cannot be built.
std::vector<std::size_t> word_matches(std::string_view text, std::string_view token) {
  std::vector<std::size_t> out;
  auto re = core::Regex::compile("\\b" + escape_pattern(token) + "\\b", core::RegexOptions{.untrusted = true});
  if (!re) return out;
  for (const auto& m : re->find_all(text)) out.push_back(m.start());
  return out;
}

bool has_word(std::string_view text, std::string_view term) {
  auto re = core::Regex::compile("\\b" + escape_pattern(term) + "\\b", core::RegexOptions{.untrusted = true});
  return re && re->is_match(text);
}

// The white-space-delimited token around a match.
std::string_view token_around(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t token_start = 0;
  for (std::size_t pos = 0; pos < start;) {
    if (uni::is_white_space(uni::decode_next(text, pos))) token_start = pos;
  }
  std::size_t token_end = text.size();
  for (std::size_t pos = end; pos < text.size();) {
    auto at = pos;
    if (uni::is_white_space(uni::decode_next(text, pos))) {
      token_end = at;
      break;
    }
  }
  return text.substr(token_start, token_end - token_start);
}

bool is_url_like(std::string_view token) {
  if (token.starts_with("http://") || token.starts_with("https://") || token.starts_with("www.")) return true;
  for (std::string_view part : {".com/", ".io/", ".net/", ".org/", "@"})
    if (token.find(part) != std::string_view::npos) return true;
  return false;
}

bool context_at_some_match(std::string_view lower, std::span<const std::size_t> starts, std::size_t len,
                           std::span<const std::string> terms) {
  return std::any_of(starts.begin(), starts.end(),
                     [&](std::size_t s) { return has_context_near(lower, s, len, terms); });
}

std::optional<TextMatch> match_code(std::string_view lower, std::string_view code, std::string_view name,
                                    const std::optional<std::string>& short_name, bool is_body) {
  auto code_lower = uni::to_lower(code);
  if (code.empty() || lower.find(code_lower) == std::string_view::npos) return std::nullopt;
  std::vector<std::size_t> starts;
  bool url_only = true;
  auto re = core::Regex::compile("\\b" + escape_pattern(code_lower) + "\\b", core::RegexOptions{.untrusted = true});
  if (re) {
    for (const auto& m : re->find_all(lower)) {
      starts.push_back(m.start());
      if (!is_url_like(token_around(lower, m.start(), m.end()))) url_only = false;
    }
  }
  if (starts.empty())
    return TextMatch{is_body ? 0.4 : 0.6, {fmt::format("Code \"{}\" found (partial)", code)}};
  bool generic = is_generic_identifier(code_lower);
  auto terms = build_context_terms(name, short_name, code_lower);
  bool context = context_at_some_match(lower, starts, code_lower.size(), terms);
  bool trusted = !generic || context;
  if (!url_only) {
    if (trusted) return TextMatch{1.0, {fmt::format("Code \"{}\" found with word boundary", code)}};
    return TextMatch{is_body ? 0.6 : 0.85,
                     {fmt::format("Code \"{}\" found without project context (generic token)", code)}};
  }
  double score = is_body ? 0.25 : (trusted ? 1.0 : 0.85);
  return TextMatch{score, {fmt::format("Code \"{}\" found only in URL-like text", code)}};
}

std::optional<TextMatch> match_short_name(std::string_view lower, std::string_view name, std::string_view code,
                                          const std::string& short_name) {
  auto short_lower = uni::to_lower(short_name);
  if (short_lower.empty() || lower.find(short_lower) == std::string_view::npos) return std::nullopt;
  auto starts = word_matches(lower, short_lower);
  if (legacy_short_name_scoring()) {
    if (!starts.empty()) return TextMatch{1.0, {fmt::format("Short name \"{}\" found with word boundary", short_name)}};
    return TextMatch{0.8, {fmt::format("Short name \"{}\" found", short_name)}};
  }
  if (starts.empty())
    return TextMatch{0.5, {fmt::format("Short name \"{}\" found without word boundary (substring)", short_name)}};
  if (is_generic_identifier(short_lower)) {
    auto terms = build_context_terms(name, std::nullopt, code);
    if (!context_at_some_match(lower, starts, short_lower.size(), terms))
      return TextMatch{0.5, {fmt::format("Short name \"{}\" found without project context (generic token)", short_name)}};
  }
  return TextMatch{1.0, {fmt::format("Short name \"{}\" found with word boundary", short_name)}};
}

TextMatch match_partial_name(std::string_view lower, std::string_view name, bool is_body) {
  auto name_lower = uni::to_lower(name);
  std::size_t n = 0;
  std::size_t m = 0;
  for (auto word : alnum_pieces(name_lower)) {
    if (word.size() <= 2) continue;
    ++n;
    if (lower.find(word) != std::string_view::npos) ++m;
  }
  if (n == 0 || m < 2) return {};
  double share = static_cast<double>(m) / static_cast<double>(n);
  if (share < 0.5) return {};
  double score = is_body ? std::min(0.95, 0.55 + 0.35 * share) : std::min(1.0, 0.6 + 0.4 * share);
  return TextMatch{score, {fmt::format("Partial name match: {} of {} words", m, n)}};
}

SignalContribution contribution(std::string_view name, std::string_view reason, const core::SignalConfig& config,
                                double raw, std::vector<std::string> evidence) {
  SignalContribution c;
  c.signal_name = std::string(name);
  c.raw_score = raw;
  c.weight = config.weight;
  c.weighted_score = raw * config.weight;
  c.reason_code = std::string(reason);
  c.evidence_snippets = std::move(evidence);
  return c;
}

// Trimmed and A-Z lower-cased; none without "@".
std::optional<std::string> usable_address(std::string_view address) {
  auto a = uni::ascii_lower(uni::trim(address));
  if (a.find('@') == std::string::npos) return std::nullopt;
  return a;
}

// The text between the first "@" and the next "@" or the end.
std::string_view domain_of(std::string_view address) {
  auto at = address.find('@');
  auto rest = address.substr(at + 1);
  return rest.substr(0, rest.find('@'));
}

TextMatch participant_member(std::span<const std::string> participants, std::span<const std::string> team) {
  if (participants.empty() || team.empty()) return {};
  std::vector<std::string> team_addresses;
  for (const auto& t : team)
    if (auto a = usable_address(t)) team_addresses.push_back(std::move(*a));
  if (team_addresses.empty()) return {};
  std::unordered_set<std::string> team_domains;
  for (const auto& a : team_addresses) team_domains.emplace(domain_of(a));
  std::vector<std::string> members;
  std::vector<std::string> domains;
  for (const auto& p : participants) {
    auto a = usable_address(p);
    if (!a) continue;
    if (std::find(team_addresses.begin(), team_addresses.end(), *a) != team_addresses.end()) {
      members.push_back(*a);
    } else if (auto d = std::string(domain_of(*a)); team_domains.contains(d)) {
      domains.push_back(d);
    }
  }
  TextMatch out;
  if (!members.empty()) {
    out.score = 1.0;
    for (std::size_t i = 0; i < members.size() && i < 3; ++i)
      out.evidence.push_back(fmt::format("Participant {} is in project team", members[i]));
  } else if (!domains.empty()) {
    out.score = 0.6;
    for (std::size_t i = 0; i < domains.size() && i < 3; ++i)
      out.evidence.push_back(fmt::format("Participant domain {} matches project team", domains[i]));
  }
  return out;
}

TextMatch company_match(const std::optional<std::int64_t>& company_id, std::span<const std::string> participant_domains,
                        std::span<const std::pair<std::int64_t, std::string>> company_domains) {
  if (!company_id) return {};
  for (const auto& domain : participant_domains) {
    for (const auto& [id, company_domain] : company_domains) {
      if (id == *company_id && company_domain == domain)
        return TextMatch{1.0, {fmt::format("Recipient domain \"{}\" matches company", domain)}};
    }
  }
  return {};
}

TextMatch keyword_overlap(const ProjectInfo& project, std::string_view combined) {
  auto mail = extract_keywords(combined);
  std::set<std::string> own;
  auto add = [&](std::string_view text) {
    auto words = extract_keywords(text);
    own.insert(words.begin(), words.end());
  };
  add(project.name);
  add(project.code);
  if (project.short_name) add(*project.short_name);
  if (project.description) add(*project.description);
  for (const auto& alias : project.aliases) add(alias);
  if (mail.empty() || own.empty()) return {};
  std::vector<std::string> shared;
  for (const auto& w : own)
    if (mail.contains(w)) shared.push_back(w);
  TextMatch out;
  out.score = std::min(1.0, static_cast<double>(shared.size()) / static_cast<double>(std::max(mail.size(), own.size())));
  for (std::size_t i = 0; i < shared.size() && i < 4; ++i)
    out.evidence.push_back(fmt::format("Keyword overlap: {}", shared[i]));
  return out;
}

std::unordered_set<std::string> content_words(std::string_view lower) {
  std::unordered_set<std::string> out;
  for (auto piece : alnum_pieces(lower))
    if (piece.size() >= 3 && !contains_word(kSemanticStopWords, piece)) out.emplace(piece);
  return out;
}

double semantic_alignment(const ProjectInfo& project, std::string_view combined_lower) {
  std::string text = project.name;
  if (project.description && !uni::trim(*project.description).empty()) text += " " + *project.description;
  auto own = content_words(uni::to_lower(text));
  if (own.empty()) return 0.0;
  auto mail = content_words(combined_lower);
  std::size_t shared = 0;
  for (const auto& w : own)
    if (mail.contains(w)) ++shared;
  double share = std::min(1.0, static_cast<double>(shared) / static_cast<double>(own.size()));
  return std::min(1.0, 1.5 * share);
}

}  // namespace

core::SignalConfigs preset_signal_configs(core::IndustryPreset preset) {
  core::SignalConfigs s;  // general and custom
  if (preset == core::IndustryPreset::Sales) {
    s.subject_match = {true, 0.02};
    s.body_match = {true, 0.02};
    s.thread_inheritance = {true, 0.1};
    s.participant_member = {true, 0.8};
    s.external_company_match = {true, 0.65};
    s.keyword_overlap = {true, 0.01};
    s.semantic_alignment = {false, 0.0};
  } else if (preset == core::IndustryPreset::Legal) {
    s.subject_match = {true, 0.25};
    s.body_match = {true, 0.2};
    s.thread_inheritance = {true, 0.15};
    s.participant_member = {true, 0.2};
    s.external_company_match = {true, 0.1};
    s.keyword_overlap = {true, 0.1};
    s.semantic_alignment = {true, 0.1};
  }
  return s;
}

bool is_generic_identifier(std::string_view token) {
  auto t = uni::trim(token);
  if (t.empty() || t.size() < 4) return true;
  auto lower = uni::ascii_lower(t);
  for (char c : lower)
    if (c < 'a' || c > 'z') return false;
  return lower.size() <= 8;
}

bool legacy_short_name_scoring() {
  auto v = core::env::read_normalized("PARVIX_TAGGING_LEGACY_SHORTNAME");
  return v && (*v == "true" || *v == "on" || *v == "1");
}

std::vector<std::string> build_context_terms(std::string_view name, const std::optional<std::string>& short_name,
                                             std::string_view excluded) {
  std::vector<std::string> out;
  auto take = [&](std::string_view text) {
    for (auto piece : alnum_pieces(text)) {
      auto term = uni::ascii_lower(uni::trim(piece));
      if (term.size() < 3 || term == excluded || contains_word(kContextStopWords, term)) continue;
      if (std::find(out.begin(), out.end(), term) != out.end()) continue;
      out.push_back(std::move(term));
    }
  };
  take(name);
  if (short_name) take(*short_name);
  return out;
}

bool has_context_near(std::string_view text, std::size_t position, std::size_t token_len,
                      std::span<const std::string> terms) {
  if (terms.empty()) return false;
  std::size_t start = uni::floor_char_boundary(text, position > 80 ? position - 80 : 0);
  std::size_t end = uni::floor_char_boundary(text, std::min(text.size(), position + token_len + 80));
  if (end < start) return false;
  auto window = text.substr(start, end - start);
  return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) { return has_word(window, term); });
}

std::set<std::string> extract_keywords(std::string_view text) {
  std::set<std::string> out;
  auto lower = uni::ascii_lower(text);
  for (auto piece : alnum_pieces(lower))
    if (piece.size() >= 3 && !contains_word(kKeywordStopWords, piece)) out.emplace(piece);
  return out;
}

TextMatch match_text_score(std::string_view name, std::string_view code, const std::optional<std::string>& short_name,
                           std::string_view text, bool is_body) {
  auto lower = uni::to_lower(text);
  if (auto m = match_code(lower, code, name, short_name, is_body)) return *m;
  if (!name.empty() && lower.find(uni::to_lower(name)) != std::string::npos)
    return TextMatch{1.0, {fmt::format("Name \"{}\" found", name)}};
  if (short_name) {
    if (auto m = match_short_name(lower, name, code, *short_name)) return *m;
  }
  return match_partial_name(lower, name, is_body);
}

ProjectScoreBreakdown calculate_project_scores_with_config(
    const ProjectInfo& project, std::string_view subject, std::string_view body,
    std::span<const std::string> participant_domains, std::span<const std::string> participant_emails,
    std::optional<std::int64_t> thread_project_id,
    std::span<const std::pair<std::int64_t, std::string>> company_domains, const core::SignalConfigs& signals) {
  auto subject_text = clean_subject(subject);
  auto body_text = clean_body(body);
  auto combined = subject_text + " " + body_text;
  auto combined_lower = uni::to_lower(combined);

  std::vector<SignalContribution> out;
  if (signals.subject_match.enabled) {
    auto m = match_text_score(project.name, project.code, project.short_name, subject_text, false);
    out.push_back(contribution("subject_match", "matched_subject", signals.subject_match, m.score, std::move(m.evidence)));
  }
  if (signals.body_match.enabled) {
    auto m = match_text_score(project.name, project.code, project.short_name, body_text, true);
    out.push_back(contribution("body_match", "matched_body", signals.body_match, m.score, std::move(m.evidence)));
  }
  if (signals.thread_inheritance.enabled) {
    bool same = thread_project_id && *thread_project_id == project.project_id;
    std::vector<std::string> evidence;
    if (same) evidence.emplace_back("Conversation already tagged to this project");
    out.push_back(contribution("thread_inheritance", "thread_continuity", signals.thread_inheritance,
                               same ? 1.0 : 0.0, std::move(evidence)));
  }
  if (signals.participant_member.enabled) {
    auto m = participant_member(participant_emails, project.team_emails);
    out.push_back(contribution("participant_member", "participant_is_member", signals.participant_member, m.score,
                               std::move(m.evidence)));
  }
  if (signals.external_company_match.enabled) {
    auto m = company_match(project.company_id, participant_domains, company_domains);
    out.push_back(contribution("external_company_match", "company_domain_match", signals.external_company_match,
                               m.score, std::move(m.evidence)));
  }
  if (signals.keyword_overlap.enabled) {
    auto m = keyword_overlap(project, combined);
    out.push_back(contribution("keyword_overlap", "keyword_match", signals.keyword_overlap, m.score,
                               std::move(m.evidence)));
  }
  if (signals.semantic_alignment.enabled) {
    out.push_back(contribution("semantic_alignment", "semantic_match", signals.semantic_alignment,
                               semantic_alignment(project, combined_lower), {}));
  }
  return ProjectScoreBreakdown::make(project.project_id, project.name, project.code, std::move(out));
}

}  // namespace parvix::pipelines::project_identify
