// The streamed answer reader: answer text decoded piece by piece, blocks as
// their objects close, and everything after the array ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/pipelines/chat_answer_stream.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

// Per piece: the concatenated text it produced and the compact JSON of each block.
struct Fed {
  std::vector<std::string> text;
  std::vector<std::vector<std::string>> blocks;
};

Fed feed(const std::vector<std::string>& pieces) {
  AnswerStreamParser parser;
  Fed fed;
  for (const auto& piece : pieces) {
    std::string text;
    std::vector<std::string> blocks;
    for (auto& u : parser.push(piece)) {
      if (auto* t = std::get_if<AnswerStreamUpdate::Text>(&u.value)) {
        EXPECT_TRUE(blocks.empty()) << "text after a block in one push";
        text += t->text;
      } else {
        blocks.push_back(core::json::dump_compact(std::get<AnswerStreamUpdate::Block>(u.value).block));
      }
    }
    fed.text.push_back(text);
    fed.blocks.push_back(blocks);
  }
  return fed;
}

TEST(AnswerStreamParser, AnswerTextDecodedAcrossPieces) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> texts;
  } cases[] = {
      {"key split", {R"({"ans)", R"(wer": "Hel)", R"(lo")"}, {"", "Hel", "lo"}},
      {"nothing before the quote", {R"({"answer")", R"( :  )", "\n\"", "x"}, {"", "", "", "x"}},
      {"lone backslash", {R"({"answer":"a\)", R"(nb")"}, {"a", "\nb"}},
      {"escapes", {R"({"answer":"q\"\\\/\t\u0041\+u")"}, {"q\"\\/\tA+u"}},
      {"plus in hex", {R"({"answer":"\u+041")"}, {"A"}},
      {"surrogate pair split", {R"({"answer":"\uD83D)", R"(\uDE00!")"}, {"", "\xF0\x9F\x98\x80!"}},
      {"high surrogate then letter", {R"({"answer":"\uD83Dx")"}, {"\xEF\xBF\xBDx"}},
      {"high surrogate then other escape", {R"({"answer":"\uD83D\u0041")"}, {"\xEF\xBF\xBD" "A"}},
      {"lone low surrogate", {R"({"answer":"\uDE00.")"}, {"\xEF\xBF\xBD."}},
      {"cut unicode escape", {R"({"answer":"a\u00)", R"(e9")"}, {"a", "\xC3\xA9"}},
      {"not hexadecimal stops", {R"({"answer":"a\uzzzzb")", "more"}, {"a", ""}},
      {"key without colon not taken", {R"({"answer" "x", "answer": "y")"}, {"y"}},
      {"no answer key", {R"({"reply": "hi"})"}, {""}},
      {"not JSON", {"Hello there"}, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed(c.pieces).text, c.texts) << c.name;
  }
}

TEST(AnswerStreamParser, BlocksReportedOnceWhenComplete) {
  const auto fed = feed({
      R"({"answer":"A \"content_blocks\": [ here","citations":[1],"content_blocks":[{"type":"text","bo)",
      R"(dy":"a } ] { [ \" b"}, "str", 5, [1,{"type":"text","body":"x"}], {"type":"chart"}, {"type":"text"},)",
      R"( {"type":"metric_card","label":"ARR","value":"$1M"},{"type":"status_indicator","status":"ok","label":"L"}])",
      R"(, "extra": [{"type":"text","body":"late"}]})",
  });
  EXPECT_EQ(fed.text[0], "A \"content_blocks\": [ here");
  EXPECT_TRUE(fed.blocks[0].empty());
  EXPECT_EQ(fed.blocks[1], (std::vector<std::string>{R"({"type":"text","body":"a } ] { [ \" b"})"}));
  EXPECT_EQ(fed.blocks[2], (std::vector<std::string>{
                               R"({"type":"metric_card","label":"ARR","value":"$1M","trend":null})",
                               R"({"type":"status_indicator","status":"ok","label":"L","text":null})"}));
  EXPECT_TRUE(fed.blocks[3].empty());
}

TEST(AnswerStreamParser, ValueStartNeedsColonAndOpener) {
  EXPECT_EQ(value_start(R"("k" : ["x)", 0, "k", '['), 7u);
  EXPECT_EQ(value_start(R"("k" "v", "k":"v")", 0, "k", '"'), 14u);
  EXPECT_EQ(value_start(R"("k":)", 0, "k", '"'), std::nullopt);
  EXPECT_EQ(value_start(R"("k": 5)", 0, "k", '"'), std::nullopt);
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
