// Scoring a mail against a project: identifier matching, the signals and the totals.
#include <gtest/gtest.h>

#include "parvix/pipelines/project_identify_scoring.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::project_identify {
namespace {

core::SignalConfigs only(core::SignalConfig core::SignalConfigs::*signal, double weight = 1.0) {
  core::SignalConfigs s;
  using Member = core::SignalConfig core::SignalConfigs::*;
  for (Member m : {&core::SignalConfigs::subject_match, &core::SignalConfigs::body_match,
                  &core::SignalConfigs::thread_inheritance, &core::SignalConfigs::participant_member,
                  &core::SignalConfigs::external_company_match, &core::SignalConfigs::keyword_overlap,
                  &core::SignalConfigs::semantic_alignment})
    (s.*m).enabled = false;
  s.*signal = {true, weight};
  return s;
}

ProjectInfo info(std::int64_t id, std::string name, std::string code = "") {
  ProjectInfo p;
  p.project_id = id;
  p.name = std::move(name);
  p.code = std::move(code);
  return p;
}

ProjectScoreBreakdown score(const ProjectInfo& p, std::string_view subject, std::string_view body,
                            const core::SignalConfigs& signals, std::vector<std::string> domains = {},
                            std::vector<std::string> emails = {}, std::optional<std::int64_t> thread = {},
                            std::vector<std::pair<std::int64_t, std::string>> companies = {}) {
  return calculate_project_scores_with_config(p, subject, body, domains, emails, thread, companies, signals);
}

struct MatchCase {
  const char* label;
  std::string name;
  std::string code;
  std::optional<std::string> short_name;
  std::string text;
  bool is_body;
  double score;
  std::string snippet;  // empty: no snippet
};

TEST(MatchTextScore, IdentifierRules) {
  const MatchCase cases[] = {
      {"code with word boundary", "Kickoff Deal", "PRJ-101", {}, "Re: PRJ-101 kickoff", false, 1.0,
       "Code \"PRJ-101\" found with word boundary"},
      {"non-ASCII code in capitals", "Angebot", "äb-12", {}, "Re: ÄB-12 Angebot", false, 1.0,
       "Code \"äb-12\" found with word boundary"},
      {"generic code without context", "Lumo Renewal 2025", "lumo", {}, "we met lumo today", true, 0.6,
       "Code \"lumo\" found without project context (generic token)"},
      {"generic code in the subject", "Lumo Renewal 2025", "lumo", {}, "we met lumo today", false, 0.85,
       "Code \"lumo\" found without project context (generic token)"},
      {"generic code with a name word nearby", "Lumo Renewal 2025", "lumo", {}, "the lumo renewal is due", true, 1.0,
       "Code \"lumo\" found with word boundary"},
      {"code only in a link, body", "Other", "xyz1", {}, "see https://x.io/xyz1/page", true, 0.25,
       "Code \"xyz1\" found only in URL-like text"},
      {"code only in a link, subject", "Other", "xyz1", {}, "see https://x.io/xyz1/page", false, 1.0,
       "Code \"xyz1\" found only in URL-like text"},
      {"code inside a word, subject", "Abc Deal", "abc", {}, "abcdef", false, 0.6, "Code \"abc\" found (partial)"},
      {"code inside a word, body (name not examined)", "abcdef", "abc", {}, "abcdef", true, 0.4,
       "Code \"abc\" found (partial)"},
      {"letter before a non-ASCII code", "Angebot", "äb-12", {}, "Xäb-12", false, 0.6, "Code \"äb-12\" found (partial)"},
      {"name contained", "Falcon Bay", "", {}, "the falcon bay offer", true, 1.0, "Name \"Falcon Bay\" found"},
      {"empty name never contained", "", "", {}, "anything", false, 0.0, ""},
      {"partial name 2 of 3 in the body", "Kestrel Data Platform", "", {}, "kestrel on a new platform", true,
       0.55 + 0.35 * 2.0 / 3.0, "Partial name match: 2 of 3 words"},
      {"partial name 2 of 3 in the subject", "Kestrel Data Platform", "", {}, "kestrel on a new platform", false,
       0.6 + 0.4 * 2.0 / 3.0, "Partial name match: 2 of 3 words"},
      {"partial name 1 of 3", "Kestrel Data Platform", "", {}, "kestrel alone", true, 0.0, ""},
      {"generic short name finds itself", "Project Falcon", "", "Falcon", "about falcon today", false, 1.0,
       "Short name \"Falcon\" found with word boundary"},
      {"short name inside a word", "Project Falcon", "", "Falcon", "falconry", true, 0.5,
       "Short name \"Falcon\" found without word boundary (substring)"},
  };
  for (const auto& c : cases) {
    auto m = match_text_score(c.name, c.code, c.short_name, c.text, c.is_body);
    EXPECT_NEAR(m.score, c.score, 1e-12) << c.label;
    if (c.snippet.empty()) {
      EXPECT_TRUE(m.evidence.empty()) << c.label;
    } else {
      ASSERT_EQ(m.evidence.size(), 1u) << c.label;
      EXPECT_EQ(m.evidence[0], c.snippet) << c.label;
    }
  }
}

TEST(MatchTextScore, GenericShortNameNeedsContextFromTheName) {
  // "Acme" is generic and the name gives only words that are not near it.
  auto m = match_text_score("Northwind Expansion", "N-1", std::string("Acme"), "acme said hi", false);
  EXPECT_EQ(m.score, 0.5);
  EXPECT_EQ(m.evidence.at(0), "Short name \"Acme\" found without project context (generic token)");
}

TEST(MatchTextScore, LegacyShortNameSwitch) {
  testing::ScopedEnv env;
  env.set("PARVIX_TAGGING_LEGACY_SHORTNAME", " On ");
  EXPECT_TRUE(legacy_short_name_scoring());
  auto m = match_text_score("Project Falcon", "", std::string("Falcon"), "falconry", true);
  EXPECT_EQ(m.score, 0.8);
  EXPECT_EQ(m.evidence.at(0), "Short name \"Falcon\" found");
  env.set("PARVIX_TAGGING_LEGACY_SHORTNAME", "yes");
  EXPECT_FALSE(legacy_short_name_scoring());
  env.unset("PARVIX_TAGGING_LEGACY_SHORTNAME");
  EXPECT_FALSE(legacy_short_name_scoring());
}

TEST(ContextHelpers, GenericTokensTermsAndWindow) {
  for (const char* t : {"", "  ", "ab1", "lumo", "LUMO", "abcdefgh"}) EXPECT_TRUE(is_generic_identifier(t)) << t;
  for (const char* t : {"abcdefghi", "lum0", "prj-101", "äbcd"}) EXPECT_FALSE(is_generic_identifier(t)) << t;

  EXPECT_EQ(build_context_terms("Lumo Renewal 2025", std::nullopt, "lumo"),
            (std::vector<std::string>{"renewal", "2025"}));
  EXPECT_EQ(build_context_terms("Project Falcon Team", std::string("Falcon Review Ok"), "x"),
            (std::vector<std::string>{"falcon"}));

  std::vector<std::string> terms{"renewal"};
  // The window ends 80 bytes after the token; the whole term must lie inside it.
  std::string text = "lumo" + std::string(73, ' ') + "renewal";
  EXPECT_TRUE(has_context_near(text, 0, 4, terms));
  std::string far = "lumo" + std::string(74, ' ') + "renewal";
  EXPECT_FALSE(has_context_near(far, 0, 4, terms));
  EXPECT_FALSE(has_context_near(text, 0, 4, {}));
  // The window starts 80 bytes before the token.
  std::string before = "renewal" + std::string(73, ' ') + "lumo";
  EXPECT_TRUE(has_context_near(before, 80, 4, terms));
  std::string before_far = "renewal" + std::string(74, ' ') + "lumo";
  EXPECT_FALSE(has_context_near(before_far, 81, 4, terms));
}

TEST(ProjectScores, ExplicitMatchesRaiseTheTotal) {
  auto p = info(7, "Kickoff Deal", "PRJ-101");
  auto b = score(p, "Re: PRJ-101 kickoff", "<p>Agenda for&nbsp;PRJ-101</p>", core::SignalConfigs{});
  ASSERT_EQ(b.signals.size(), 7u);
  EXPECT_EQ(b.signals[0].signal_name, "subject_match");
  EXPECT_EQ(b.signals[0].reason_code, "matched_subject");
  EXPECT_EQ(b.signals[0].raw_score, 1.0);
  EXPECT_EQ(b.signals[0].evidence_snippets, std::vector<std::string>{"Code \"PRJ-101\" found with word boundary"});
  EXPECT_EQ(b.signals[1].raw_score, 1.0);
  EXPECT_GE(b.score, 0.95);
  EXPECT_EQ(b.confidence, b.score);
  EXPECT_FALSE(b.margin);
  EXPECT_EQ(b.project_id, 7);
  EXPECT_EQ(b.project_code, "PRJ-101");

  auto subject_only = score(p, "Re: PRJ-101 kickoff", "", core::SignalConfigs{});
  EXPECT_NEAR(subject_only.score, 0.92, 1e-12);

  // A link-only match is never explicit, so no floor applies.
  auto q = info(8, "Zeta", "xyz1");
  auto link = score(q, "https://x.io/xyz1", "", only(&core::SignalConfigs::subject_match, 0.2));
  EXPECT_NEAR(link.score, 0.2, 1e-12);
}

TEST(ProjectScores, ParticipantAndCompanySignals) {
  auto p = info(3, "Zeta");
  p.company_id = 40;
  p.team_emails = {"  Bob@Acme.com ", "nobody"};
  auto member = only(&core::SignalConfigs::participant_member);
  auto m = score(p, "", "", member, {}, {"x", "BOB@acme.com"});
  EXPECT_EQ(m.signals.at(0).raw_score, 1.0);
  EXPECT_EQ(m.signals[0].evidence_snippets, std::vector<std::string>{"Participant bob@acme.com is in project team"});
  auto d = score(p, "", "", member, {}, {"carol@acme.com", "dave@acme.com"});
  EXPECT_EQ(d.signals[0].raw_score, 0.6);
  EXPECT_EQ(d.signals[0].evidence_snippets.size(), 2u);
  EXPECT_EQ(d.signals[0].evidence_snippets[0], "Participant domain acme.com matches project team");
  EXPECT_EQ(score(p, "", "", member, {}, {"acme.com"}).signals[0].raw_score, 0.0);

  auto company = only(&core::SignalConfigs::external_company_match);
  std::vector<std::pair<std::int64_t, std::string>> domains{{41, "other.com"}, {40, "acme.com"}};
  auto c = score(p, "", "", company, {"other.com", "acme.com"}, {}, {}, domains);
  EXPECT_EQ(c.signals.at(0).raw_score, 1.0);
  EXPECT_EQ(c.signals[0].evidence_snippets, std::vector<std::string>{"Recipient domain \"acme.com\" matches company"});
  p.company_id.reset();
  EXPECT_EQ(score(p, "", "", company, {"acme.com"}, {}, {}, domains).signals[0].raw_score, 0.0);
}

TEST(ProjectScores, ThreadKeywordAndSemanticSignals) {
  auto p = info(5, "Renewal Pricing");
  auto thread = score(p, "", "", only(&core::SignalConfigs::thread_inheritance), {}, {}, 5);
  EXPECT_EQ(thread.signals.at(0).raw_score, 1.0);
  EXPECT_EQ(thread.signals[0].evidence_snippets,
            std::vector<std::string>{"Conversation already tagged to this project"});
  EXPECT_EQ(score(p, "", "", only(&core::SignalConfigs::thread_inheritance), {}, {}, 6).signals[0].raw_score, 0.0);

  auto kw = score(p, "Renewal pricing budget meeting", "", only(&core::SignalConfigs::keyword_overlap));
  EXPECT_EQ(kw.signals.at(0).raw_score, 0.5);
  EXPECT_EQ(kw.signals[0].evidence_snippets.size(), 2u);

  auto stop = info(6, "The Project");
  stop.description = "of an it";
  EXPECT_EQ(score(stop, "the project", "", only(&core::SignalConfigs::semantic_alignment)).signals.at(0).raw_score,
            0.0);
  auto sem = info(9, "Ørsted Windfarm");
  sem.description = "offshore cabling";
  auto s = score(sem, "ØRSTED offshore", "Windfarm CABLING schedule", only(&core::SignalConfigs::semantic_alignment));
  EXPECT_EQ(s.signals.at(0).raw_score, 1.0);
  auto half = score(sem, "offshore", "", only(&core::SignalConfigs::semantic_alignment));
  EXPECT_NEAR(half.signals.at(0).raw_score, 1.5 * 0.25, 1e-12);
}

TEST(ProjectScores, CandidatesNeedMoreThanATenth) {
  auto p = info(5, "Renewal");
  core::SignalConfigs none = only(&core::SignalConfigs::thread_inheritance);
  none.thread_inheritance.enabled = false;
  auto empty = score(p, "renewal", "renewal", none);
  EXPECT_TRUE(empty.signals.empty());
  EXPECT_EQ(empty.score, 0.0);
  EXPECT_FALSE(is_candidate(empty));

  auto tenth = score(p, "", "", only(&core::SignalConfigs::thread_inheritance, 0.1), {}, {}, 5);
  EXPECT_EQ(tenth.score, 0.1);
  EXPECT_FALSE(is_candidate(tenth));
  auto more = score(p, "", "", only(&core::SignalConfigs::thread_inheritance, 0.11), {}, {}, 5);
  EXPECT_TRUE(is_candidate(more));
}

TEST(ProjectScores, PresetWeights) {
  auto sales = preset_signal_configs(core::IndustryPreset::Sales);
  EXPECT_EQ(sales.participant_member.weight, 0.8);
  EXPECT_EQ(sales.external_company_match.weight, 0.65);
  EXPECT_FALSE(sales.semantic_alignment.enabled);
  EXPECT_EQ(preset_signal_configs(core::IndustryPreset::Legal).subject_match.weight, 0.25);
  EXPECT_EQ(preset_signal_configs(core::IndustryPreset::Custom), core::SignalConfigs{});
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
