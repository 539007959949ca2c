#include "parvix/core/writing_rules.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using writing_rules::apply_writing_rules;
using writing_rules::render_prompt_block;
using Notes = std::vector<std::string>;

const std::string kDashNote = "Replaced em dashes per your writing rules";

WritingRules dashes_only() {
  WritingRules r;
  r.strip_em_dashes = true;
  return r;
}

TEST(WritingRules, JsonForm) {
  auto r = json::from_text<WritingRules>("{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, WritingRules{});
  EXPECT_EQ(json::to_compact(*r),
            R"({"banned_words":[],"strip_em_dashes":false,"greeting":null,"signoff":null,"prompt_block_enabled":false})");
  auto full = json::from_text<WritingRules>(
      R"({"signoff":"Best","greeting":null,"banned_words":["a"],"strip_em_dashes":true,"x":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->signoff, "Best");
  EXPECT_EQ(full->banned_words, Notes{"a"});
  for (const char* bad : {R"({"banned_words":"a"})", R"({"banned_words":[1]})", R"({"strip_em_dashes":null})",
                          R"({"greeting":3})", R"({"Greeting":"x","prompt_block_enabled":1})"})
    EXPECT_FALSE(json::from_text<WritingRules>(bad)) << bad;
  auto dup = json::from_text<WritingRules>(R"({"signoff":"a","signoff":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `signoff`");
}

TEST(WritingRules, InactiveRulesChangeNothing) {
  WritingRules r;
  r.banned_words = {"", "  ", "\u3000"};
  r.greeting = " ";
  r.signoff = "\n";
  r.prompt_block_enabled = true;
  EXPECT_FALSE(r.is_active());
  auto [text, notes] = apply_writing_rules("a — b", r);
  EXPECT_EQ(text, "a — b");
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(render_prompt_block(r), "");
  EXPECT_EQ(render_prompt_block(std::nullopt), "");
}

TEST(WritingRules, DashRemoval) {
  struct Case {
    const char* draft;
    const char* expected;
    bool noted;
  };
  const Case cases[] = {
      {"a — b", "a, b", true},
      {"a—b", "a, b", true},
      {"a – b", "a, b", true},
      {"a —  b", "a, b", true},
      {"x,   y — z", "x, y, z", true},  // collapses runs the draft already had
      {"2019–2020", "2019–2020", false},
      {"no dashes,   here", "no dashes,   here", false},
  };
  for (const auto& c : cases) {
    auto [text, notes] = apply_writing_rules(c.draft, dashes_only());
    EXPECT_EQ(text, c.expected) << c.draft;
    EXPECT_EQ(notes, c.noted ? Notes{kDashNote} : Notes{}) << c.draft;
  }

  WritingRules off;
  off.banned_words = {"zzz"};
  auto [text, notes] = apply_writing_rules("a — b", off);
  EXPECT_EQ(text, "a — b");
  EXPECT_TRUE(notes.empty());
}

TEST(WritingRules, BannedWordCounts) {
  struct Case {
    const char* entry;
    const char* draft;
    const char* note;  // nullptr: no note
  };
  const Case cases[] = {
      {"AI", "Our AI tools; maintain ai.", R"(Banned word "AI" appears 2 times)"},
      {" cost ", "cost_centre", R"(Banned word "cost" appears 1 time)"},
      {"cost", "costs", nullptr},
      {"very very", "very very very", R"(Banned word "very very" appears 1 time)"},
      {"café", "CAFÉ éclair", R"(Banned word "café" appears 1 time)"},
      {"ai", "naïve ai", R"(Banned word "ai" appears 1 time)"},  // non-ASCII bytes are boundaries
  };
  for (const auto& c : cases) {
    WritingRules r;
    r.banned_words = {c.entry};
    auto [text, notes] = apply_writing_rules(c.draft, r);
    EXPECT_EQ(text, c.draft);
    EXPECT_EQ(notes, c.note ? Notes{c.note} : Notes{}) << c.entry << " / " << c.draft;
  }
  WritingRules dup;
  dup.banned_words = {"x", "X"};
  EXPECT_EQ(apply_writing_rules("x", dup).second,
            (Notes{R"(Banned word "x" appears 1 time)", R"(Banned word "X" appears 1 time)"}));
}

TEST(WritingRules, SignoffInTheLast400Bytes) {
  WritingRules r;
  r.signoff = "Best,\nSam";
  const std::string missing = R"(Draft doesn't end with your signoff ("Best,
Sam"))";
  EXPECT_TRUE(apply_writing_rules("Thanks.\nbest, sam", r).second.empty());
  EXPECT_TRUE(apply_writing_rules("Thanks.\nBest,  Sam\nSales lead\nAcme Ltd", r).second.empty());
  EXPECT_EQ(apply_writing_rules("Best, Sam\n" + std::string(400, 'x'), r).second, Notes{missing});
  // The tail starts at a character boundary: a cut through "é" never fails.
  EXPECT_TRUE(apply_writing_rules(std::string(50, 'a') + "é" + std::string(389, 'b') + " Best, Sam", r)
                  .second.empty());

  WritingRules dash_signoff = dashes_only();
  dash_signoff.signoff = "Sam — Acme";
  EXPECT_EQ(apply_writing_rules("Hello\nSam — Acme", dash_signoff).second,
            (Notes{kDashNote, R"(Draft doesn't end with your signoff ("Sam — Acme"))"}));
}

TEST(WritingRules, GreetingPrefix) {
  WritingRules r;
  r.greeting = " Hi {name}, ";
  for (const char* ok : {"hi Anna,", "  HI there", "Hill,"}) EXPECT_TRUE(apply_writing_rules(ok, r).second.empty()) << ok;
  EXPECT_EQ(apply_writing_rules("Hello Anna", r).second,
            Notes{R"(Draft doesn't open with your greeting ("Hi {name},"))"});
  r.greeting = "{salutation} there";
  EXPECT_TRUE(apply_writing_rules("Anything", r).second.empty());
}

TEST(WritingRules, NotesComeInFixedOrder) {
  auto r = json::from_text<WritingRules>(
      R"({"greeting":"Dear","signoff":"Cheers","banned_words":["synergy","leverage"],"strip_em_dashes":true})");
  ASSERT_TRUE(r);
  auto [text, notes] = apply_writing_rules("Hi — leverage synergy", *r);
  EXPECT_EQ(text, "Hi, leverage synergy");
  EXPECT_EQ(notes, (Notes{kDashNote, R"(Banned word "synergy" appears 1 time)",
                          R"(Banned word "leverage" appears 1 time)",
                          R"(Draft doesn't end with your signoff ("Cheers"))",
                          R"(Draft doesn't open with your greeting ("Dear"))"}));
}

TEST(WritingRules, PromptBlock) {
  auto only_dashes = dashes_only();
  only_dashes.prompt_block_enabled = true;
  EXPECT_EQ(render_prompt_block(only_dashes),
            "\n\nWRITING RULES (user-configured, mandatory):\n"
            "- Do not use em dashes; use commas or separate sentences.\n"
            "- Produce exactly one draft. Keep it concise.");

  WritingRules full;
  full.prompt_block_enabled = true;
  full.greeting = " Hi {name}, ";
  full.signoff = "Best,\nSam ";
  full.banned_words = {" synergy", "", "circle back"};
  EXPECT_EQ(render_prompt_block(full),
            "\n\nWRITING RULES (user-configured, mandatory):\n"
            "- Open with exactly this greeting format: \"Hi {name},\"\n"
            "- End with exactly this signoff: \"Best,\nSam\"\n"
            "- Never use these words or phrases (rephrase naturally, don't mention the rule): synergy, circle back\n"
            "- Produce exactly one draft. Keep it concise.");

  full.prompt_block_enabled = false;
  EXPECT_EQ(render_prompt_block(full), "");
  EXPECT_EQ(apply_writing_rules("Hello", full).second.size(), 2u);  // the checks still run
}

TEST(WritingRules, BannedListIsCutAt1200BytesOnACharacterBoundary) {
  WritingRules r;
  r.prompt_block_enabled = true;
  r.banned_words = {"a" + std::string(1198, 'x') + "é", "tail"};  // "é" straddles byte 1200
  auto block = render_prompt_block(r);
  const std::string head = "- Never use these words or phrases (rephrase naturally, don't mention the rule): ";
  auto start = block.find(head);
  ASSERT_NE(start, std::string::npos);
  auto end = block.find('\n', start);
  auto list = block.substr(start + head.size(), end - start - head.size());
  EXPECT_EQ(list, "a" + std::string(1198, 'x'));
}

}  // namespace
}  // namespace parvix::core
