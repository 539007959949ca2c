#include <gtest/gtest.h>

#include <string>

#include "parvix/pipelines/chat_answer_normalize.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

TEST(ChatAnswerNormalize, Cases) {
  const std::string leaks = "Let me start by reading the chunks.\nMoving on to chunk 2, the renewal is at risk.";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"think block", "<think>plan</think>Revenue grew [1].", "Revenue grew [1]."},
      {"reasoning blocks of every kind, any case",
       "<THINK>a\nb</think>One. <reasoning>r</Reasoning>Two. ```Thinking\nsteps\n``` Three.", "One. Two.  Three."},
      {"only reasoning", " <think>all of it</think> \n", ""},
      {"an unclosed think stays", "<think>plan without end. Answer [1].", "<think>plan without end. Answer [1]."},
      {"two leak phrases remove both sentences", leaks, "the renewal is at risk."},
      {"one leak phrase changes nothing", "Let me start by reading the chunks.\nThe renewal  is at risk.",
       "Let me start by reading the chunks.\nThe renewal  is at risk."},
      {"the cleaning collapses spaces and blank lines",
       "Okay, so I need to summarize.  First, revenue   grew.\n\n\n\nNext, chunk 1: costs fell.\tStep by step.",
       // A line opening with "Next," takes the blank lines before it along.
       "revenue grew.\ncosts fell.\tStep by step."},
      {"a cleaning that leaves nothing keeps the text",
       "Let me start now. Moving on to chunk 3, ", "Let me start now. Moving on to chunk 3,"},
      {"email map, keys as bytes", R"({"email-2":"x","email-10":"y"})", "- email-10: y\n- email-2: x"},
      {"email map with a repeated key keeps the last", R"({"email-1":"a","email-3":"b","email-1":"c"})",
       "- email-1: c\n- email-3: b"},
      {"a single email key stays text", R"({"email-1":"only"})", R"({"email-1":"only"})"},
      {"another key: the entries still found", R"({"email-1":"a","summary":"s","email-2":"b"})",
       "- email-1: a\n- email-2: b"},
      {"entries inside prose, escapes decoded",
       "Summary: \"email-9\": \"said \\\"no\\\"\\nthen yes\", and \"email-1\" : \"bad \\q escape\".",
       "- email-1: bad \\q escape\n- email-9: said \"no\"\nthen yes"},
      {"stray bytes", "<think>x</think>ok \xff", "ok \uFFFD"},
      {"non-text values and a single entry stay", R"({"email-1": 5, "email-2": "x"})",
       R"({"email-1": 5, "email-2": "x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_answer_text(c.text), c.expected) << c.name;
}

TEST(ChatAnswerNormalize, HostileRepliesFinish) {
  // Unclosed tags and long runs that would make a naive pattern rescan the
  // rest of the text from every position.
  std::string opens;
  while (opens.size() < 200000) opens += "<think>";
  EXPECT_EQ(normalize_answer_text(opens), opens);

  std::string closed_first = "</think>" + opens + "</think>Answer.";
  EXPECT_EQ(normalize_answer_text(closed_first), "</think>Answer.");

  std::string fences = "```";
  while (fences.size() < 200000) fences += "```thinking ";
  EXPECT_FALSE(normalize_answer_text(fences).empty());

  // Leak cleaning over many blank lines and long runs of white space.
  std::string blank_lines = "Let me start here. Step by step." + std::string(200000, '\n') + "x";
  EXPECT_EQ(normalize_answer_text(blank_lines), "Step by step.\n\nx");
  std::string okays = "let me begin. i need to.";
  for (int i = 0; i < 2000; ++i) okays += " okay" + std::string(100, ' ');
  EXPECT_EQ(normalize_answer_text(okays), "i need to. okay okay" + [] {
    std::string rest;
    for (int i = 2; i < 2000; ++i) rest += " okay";
    return rest;
  }());
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
