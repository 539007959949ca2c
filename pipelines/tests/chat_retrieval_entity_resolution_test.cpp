#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_entity_resolution.hpp"
#include "parvix/pipelines/chat_retrieval_patterns.hpp"

namespace parvix::pipelines::chat::retrieval::entity_resolution {
namespace {

using Tokens = std::vector<std::string>;

TEST(EntityTokens, MatchingTokens) {
  struct Case {
    std::string text;
    bool drop_generic;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {"Orion Corp Q3 2024 status", false, {"orion", "status"}},
      {"Orion Corp Q3 2024 status", true, {"orion"}},
      // years 1900..2099 and digit runs under four go; other digit runs stay
      {"2024 1900 2099 2100 12345 0042 123 1899", false, {"2100", "12345", "0042", "1899"}},
      {"ab abc ab-cd x_yz", false, {"abc"}},
      // one three-byte character is long enough; full lower-casing; repeats stay
      {"中 ZÜRICH zürich", false, {"中", "zürich", "zürich"}},
      {"Acme Holdings, Inc. / Global Services LLC", false, {"acme"}},
      {"Tell me the latest on the Falcon renewal", true, {"falcon"}},
      {"Tell me the latest on the Falcon renewal", false, {"tell", "latest", "falcon", "renewal"}},
      {"", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_for_matching(c.text, c.drop_generic), c.tokens) << c.text;
}

TEST(EntityTokens, WordBoundedContainment) {
  struct Case {
    std::string haystack, needle;
    bool found;
  };
  const std::vector<Case> cases = {
      {"orion corp", "orion", true},
      {"orioncorp", "orion", false},
      {"the orion_co deal", "orion", true},
      {"xorion orion", "orion", true},
      {"or", "orion", false},
      {"éorion", "orion", false},
      {"orion2", "orion", false},
      {"(orion)", "orion", true},
      {"aaa", "aa", false},
      {"aaa aa", "aa", true},
      {"zürich office", "zürich", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(contains_word_bounded(c.haystack, c.needle), c.found) << c.haystack << " / " << c.needle;
}

TEST(EntityTokens, QuestionCandidates) {
  using C = QuestionCandidate;
  struct Case {
    std::string question;
    std::vector<C> candidates;
  };
  const std::vector<Case> cases = {
      {"What is the status of “Project Falcon” at Orion?",
       {{"project falcon", true}, {"falcon", false}, {"orion", false}}},
      // a phrase and a word with the same text appear once, as the phrase
      {"Compare \"Falcon\" with falcon and ‘ Orion Labs ’",
       {{"falcon", true}, {"orion labs", true}, {"orion", false}, {"labs", false}}},
      // straight single quotes are no quotation marks; one quoted character is no phrase
      {"How is 'Zephyr' and \"x\" doing?", {{"zephyr", false}, {"doing", false}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_question_candidates(c.question), c.candidates) << c.question;
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval::entity_resolution
