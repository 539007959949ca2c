// Reply context: segments, intent and the prompt block.
#include <gtest/gtest.h>

#include "parvix/pipelines/reply_context.hpp"

namespace parvix::pipelines::reply_context {
namespace {

std::string words(int n, std::string_view extra = {}) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  if (!extra.empty()) out += " " + std::string(extra);
  return out;
}

TEST(SplitEmailSegments, SplitLines) {
  struct Case {
    std::string body;
    std::string latest;
    std::optional<std::string> prior;
    bool forward;
    bool reply;
  };
  const Case cases[] = {
      {"> quoted\nmore\n", "", "> quoted\nmore", false, true},
      {"Please see this\n\n---------- Forwarded message ---------\nFrom: A\n\n", "Please see this",
       "---------- Forwarded message ---------\nFrom: A", true, false},
      {"Hi\nFrom: Ann\nnot a header\n", "Hi\nFrom: Ann\nnot a header", std::nullopt, false, false},
      {"Hi\r\nFrom: Ann <a@x.com>\r\nSent: Monday\r\nold", "Hi", "From: Ann <a@x.com>\nSent: Monday\nold", true,
       false},
      {"Hi\nFrom: Ann\n1\n2\n3\n4\nTo: late", "Hi\nFrom: Ann\n1\n2\n3\n4\nTo: late", std::nullopt, false, false},
      {"ok\nOn Mon, 1 Jan 2024 at 10:00, Ann <a@x.com> wrote:\n> old", "ok",
       "On Mon, 1 Jan 2024 at 10:00, Ann <a@x.com> wrote:\n> old", false, true},
      {"ok\nOn " + std::string(201, 'x') + " wrote:\nold", "ok\nOn " + std::string(201, 'x') + " wrote:\nold",
       std::nullopt, false, false},
      {"  lead\n\nbody  \n\n", "  lead\n\nbody", std::nullopt, false, false},
      {"text\n_____\nold", "text", "_____\nold", true, false},
  };
  for (const auto& c : cases) {
    auto s = split_email_segments(c.body);
    EXPECT_EQ(s.latest, c.latest) << c.body;
    EXPECT_EQ(s.prior, c.prior) << c.body;
    EXPECT_EQ(s.prior_is_forward, c.forward) << c.body;
    EXPECT_EQ(s.prior_is_reply, c.reply) << c.body;
  }
  EXPECT_EQ(split_email_segments(" \n\t"), ThreadSegments{});
}

TEST(StripGreetingAndSignoff, GreetingsAndSignoffs) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hi Ann,\nbody", "body"},
      {"\nHi Ann,\nbody", "\nbody"},
      {"Hi Ann!\nbody", "Hi Ann!\nbody"},
      {"hi\nbody", "hi\nbody"},
      {"Dear Zoë\nbody", "body"},
      {"Hello " + std::string(54, 'x') + ",\nbody", "Hello " + std::string(54, 'x') + ",\nbody"},
      {"body\nThanks,\nAnn", "body"},
      {"body\nRegards.", "body"},
      {"body\nthanks again", "body\nthanks again"},
      {"body\nBest regards,\nAnn Lee\n\n", "body"},
      {"Thanks", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_leading_greeting_and_signoff(in), out) << in;
}

TEST(ClassifyLatestIntent, Rules) {
  auto intent = [](const std::string& body) { return classify_latest_intent(split_email_segments(body)); };
  EXPECT_EQ(intent("> quoted"), LatestIntent::NoCoverText);
  EXPECT_EQ(intent("Can you look?\n---------- Forwarded message ---------\nold"), LatestIntent::Handoff);
  EXPECT_EQ(intent(words(17, "PLEASE Handle") + "\n> old"), LatestIntent::Handoff);
  EXPECT_EQ(intent(words(20) + "\n> old"), LatestIntent::Substantive);
  EXPECT_EQ(intent(words(40, "fyi") + "\n> old"), LatestIntent::Substantive);
  EXPECT_EQ(intent("fyi"), LatestIntent::Substantive);
  // Greeting and sign-off do not count as words.
  EXPECT_EQ(split_email_segments("Hi Ann,\none two three\nThanks,\nBob\n> old").latest_word_count, 3u);
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("0123456789", 10), "0123456789");
  EXPECT_EQ(truncate_chars("0123456789", 9), "012345678\u2026[truncated]");
  EXPECT_EQ(truncate_chars("ééé", 2), "éé\u2026[truncated]");
  EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(RenderReplyContextBlock, BlockLayout) {
  auto s = split_email_segments("> original ask");
  EXPECT_EQ(render_reply_context_block("   ", "", s, classify_latest_intent(s), 4000, 5),
            "REPLY ADDRESSEE: (unknown sender)\n"
            "SUBJECT: (no subject)\n\n"
            "LATEST MESSAGE (from (unknown sender)):\n"
            "(empty \u2014 no cover text on this forward)\n"
            "\nPRIOR THREAD (background \u2014 do not address authors here unless they are also the REPLY "
            "ADDRESSEE):\n"
            "> ori\u2026[truncated]\n"
            "\nINTENT GUIDANCE: There is no cover text on this forward. Address the REPLY ADDRESSEE (who forwarded "
            "the message). Respond to the underlying request from the forwarded section, but the reply goes to the "
            "REPLY ADDRESSEE \u2014 NOT the original author below.\n");

  auto fwd = split_email_segments("Over to you\n---------- Forwarded message ---------\nask");
  auto block = render_reply_context_block(" Ann ", " Deal ", fwd, classify_latest_intent(fwd), 4, 4000);
  EXPECT_TRUE(block.starts_with("REPLY ADDRESSEE: Ann\nSUBJECT: Deal\n\nLATEST MESSAGE (from Ann):\nOver\u2026[truncated]\n"
                                "\nFORWARDED CONTEXT (background"))
      << block;
  EXPECT_TRUE(block.ends_with("\nINTENT GUIDANCE: " + std::string(guidance(LatestIntent::Handoff))));

  auto plain = split_email_segments("Just a note");
  auto only = render_reply_context_block("Ann", "S", plain, LatestIntent::Substantive, 100, 100);
  EXPECT_EQ(only, "REPLY ADDRESSEE: Ann\nSUBJECT: S\n\nLATEST MESSAGE (from Ann):\nJust a note\n\nINTENT GUIDANCE: " +
                      std::string(guidance(LatestIntent::Substantive)));
}

}  // namespace
}  // namespace parvix::pipelines::reply_context
