#pragma once
// Local, deterministic scoring of one mail (or transcript) against one
// project: seven weighted signals from the project's identifiers, team,
// company and words, combined into a total with its evidence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/project_identify_settings.hpp"
#include "parvix/pipelines/project_score.hpp"

namespace parvix::pipelines::project_identify {

// The identifying data of one project, built by the caller from the project,
// its team and its company.
struct ProjectInfo {
  std::int64_t project_id = 0;
  std::string name;
  std::string code;  // may be empty
  std::optional<std::string> short_name;
  std::optional<std::string> description;
  std::vector<std::string> aliases;
  std::optional<std::int64_t> company_id;
  std::vector<std::string> team_emails;
};

// A candidate is a project whose total is strictly above this.
inline constexpr double kCandidateMinScore = 0.1;
inline bool is_candidate(const ProjectScoreBreakdown& b) { return b.score > kCandidateMinScore; }

// The built-in signal weights of a preset (custom uses the general ones).
core::SignalConfigs preset_signal_configs(core::IndustryPreset preset);

// Scores the mail against the project. `company_domains` are the (company id,
// domain) pairs of all companies. One contribution per enabled signal, in
// signal order. Never fails.
ProjectScoreBreakdown calculate_project_scores_with_config(
    const ProjectInfo& project, std::string_view subject, std::string_view body,
    std::span<const std::string> participant_domains, std::span<const std::string> participant_emails,
    std::optional<std::int64_t> thread_project_id,
    std::span<const std::pair<std::int64_t, std::string>> company_domains, const core::SignalConfigs& signals);

struct TextMatch {
  double score = 0.0;
  std::vector<std::string> evidence;
};

// Matches the project's code, name, short name or part of its name in the
// text; `is_body` is false for the subject. The first rule that applies
// decides.
TextMatch match_text_score(std::string_view name, std::string_view code, const std::optional<std::string>& short_name,
                           std::string_view text, bool is_body);

// Whether one of the terms stands, as a whole word, within 80 bytes of the
// match at byte `position` of `token_len` bytes (the match included).
bool has_context_near(std::string_view text, std::size_t position, std::size_t token_len,
                      std::span<const std::string> terms);

// The words of the name and short name (A-Z lower-cased, 3 bytes or more, no
// stop words, not `excluded`), without repeats, in first-seen order.
std::vector<std::string> build_context_terms(std::string_view name, const std::optional<std::string>& short_name,
                                             std::string_view excluded);

// Too common to identify a project alone: shorter than 4 bytes, or 4 to 8
// ASCII letters.
bool is_generic_identifier(std::string_view token);

// PARVIX_TAGGING_LEGACY_SHORTNAME is "true", "on" or "1" (trimmed, any case).
bool legacy_short_name_scoring();

// The keywords of a text: A-Z lower-cased pieces between characters that are
// not letters or digits, of 3 bytes or more, without stop words.
std::set<std::string> extract_keywords(std::string_view text);

}  // namespace parvix::pipelines::project_identify
