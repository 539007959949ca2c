#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_answer_validate.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

using Block = ContentBlock;

std::vector<ChatChunk> chunks(int n) {
  std::vector<ChatChunk> out;
  for (int i = 1; i <= n; ++i) {
    ChatChunk c;
    c.chunk_id = "c" + std::to_string(i);
    c.source_type = "email";
    c.text = "text " + std::to_string(i);
    c.title = "Title " + std::to_string(i);
    out.push_back(std::move(c));
  }
  return out;
}

class ChatAnswerValidate : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("PARVIX_CHAT_DEEP_CONTEXT", "0");
    retrieval::apply_chat_retrieval_settings(std::nullopt);
  }
  testing::ScopedEnv env_;
};

struct Cited {
  std::string chunk_id;
  std::uint32_t marker;
};

std::vector<Cited> cited(const ChatAnswerResult& r) {
  std::vector<Cited> out;
  for (const auto& e : r.citation_map) out.push_back({e.chunk_id, e.marker});
  return out;
}

bool operator==(const Cited& a, const Cited& b) { return a.chunk_id == b.chunk_id && a.marker == b.marker; }
void PrintTo(const Cited& c, std::ostream* os) { *os << c.marker << "->" << c.chunk_id; }

TEST_F(ChatAnswerValidate, XmlStyleBlocksBecomeBlocksAndProse) {
  LlmAnswer answer{
      "See below. <content_blocks> <metric_card label=\"Pipeline\" value=\"$2.1M\" trend=\"up\"/> <list "
      "ordered=\"true\"><item>A</item><item> </item><item><b>B</b></item></list> </content_blocks> dropped",
      {},
      {}};
  auto result = validate_answer(answer, chunks(1));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->content_blocks,
            (std::vector<Block>{Block{Block::Text{"See below."}},
                                Block{Block::MetricCard{"Pipeline", "$2.1M", "up", std::nullopt}},
                                Block{Block::List{{"A", "B"}, true}}}));
  EXPECT_EQ(result->answer, "See below.\n\nPipeline: $2.1M\n\n- A\n\n- B");
  EXPECT_TRUE(result->search_chunks.empty());
}

TEST_F(ChatAnswerValidate, XmlStyleScan) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Block> blocks;
  } cases[] = {
      {"a list without its closing tag ends the scan",
       "<content_blocks><section_heading text=\"Risks\" level=\"+2\"/><list><item>x</item><status_indicator "
       "status=\"low\" label=\"Health\"/>",
       {Block{Block::SectionHeading{"Risks", 2}}}},
      {"tables and unknown tags are skipped",
       "<content_blocks><table><tr><td>1</td></tr></table><text body=\"  Note \"/></content_blocks>",
       {Block{Block::Text{"Note"}}}},
      {"text content with tags stripped; values kept as written",
       "<content_blocks><text>Hello <b>there</b></text><status_indicator status=\"high\" label=\"Win &amp; go\" "
       "text=\"\"/><section_heading text=\" H \" level=\"256\"/></content_blocks>",
       {Block{Block::Text{"Hello there"}}, Block{Block::StatusIndicator{"high", "Win &amp; go", ""}},
        Block{Block::SectionHeading{" H ", std::nullopt}}}},
      {"cards need both label and value; a repeated attribute keeps the last",
       "<content_blocks><metric_card label=\"A\"/><metric_card label=\"x\" label=\"B\" value=\"1\" color=\"red\">",
       {Block{Block::MetricCard{"B", "1", std::nullopt, "red"}}}},
      {"case matters for tag names", "<content_blocks><Text body=\"no\"/><list ordered=\"TRUE\"><ITEM>y</ITEM></list>",
       {Block{Block::List{{"y"}, false}}}},
  };
  for (const auto& c : cases) {
    auto result = validate_answer(LlmAnswer{c.text, {}, {}}, chunks(1));
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->content_blocks, c.blocks) << c.name;
  }

  // Markup without a block in it stays prose; a lead alone is a block.
  auto none = validate_answer(LlmAnswer{"<content_blocks><table></table></content_blocks>", {}, {}}, chunks(1));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->content_blocks.empty());
  EXPECT_EQ(none->answer, "<content_blocks><table></table></content_blocks>");
  auto lead = validate_answer(LlmAnswer{"Plain <content_blocks></content_blocks> after", {}, {}}, chunks(1));
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->content_blocks, std::vector<Block>{Block{Block::Text{"Plain"}}});
  EXPECT_EQ(lead->answer, "Plain");
}

TEST_F(ChatAnswerValidate, JsonBlocksWinOverMarkup) {
  Block card{Block::MetricCard{"ARR", "$1M", std::nullopt, std::nullopt}};
  auto result = validate_answer(LlmAnswer{"Look <content_blocks><text body=\"x\"/></content_blocks>", {}, {card}}, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->content_blocks, std::vector<Block>{card});
  EXPECT_EQ(result->answer, "Look <content_blocks><text body=\"x\"/></content_blocks>");

  EXPECT_TRUE(validate_answer(LlmAnswer{"", {}, {card}}, chunks(2)));
  EXPECT_FALSE(validate_answer(LlmAnswer{"", {}, {}}, chunks(2)));
  EXPECT_FALSE(validate_answer(LlmAnswer{"<think>only reasoning</think>", {}, {}}, chunks(2)));
}

TEST_F(ChatAnswerValidate, CitationsResolveOnlyToPromptChunks) {
  struct Case {
    const char* name;
    std::vector<LlmCitation> citations;
    int chunk_count;
    std::vector<Cited> expected;
  } cases[] = {
      {"id first, then marker position", {{1, "c3"}, {2, "unknown"}}, 5, {{"c3", 1}, {"c2", 2}}},
      {"numeric id keeps its marker", {{0, "3"}, {0, "+4"}}, 5, {{"c3", 0}, {"c4", 0}}},
      {"out of range is dropped", {{9, "nothing"}, {1, "c1"}}, 5, {{"c1", 1}}},
      {"a repeated pair counts once", {{1, "c1"}, {1, "c1"}, {2, "c1"}}, 5, {{"c1", 1}, {"c1", 2}}},
      {"nothing usable cites the first three", {{0, "x"}, {7, "y"}}, 4, {{"c1", 1}, {"c2", 2}, {"c3", 3}}},
      {"two chunks give two defaults", {}, 2, {{"c1", 1}, {"c2", 2}}},
      {"no chunks, no citations", {{1, "c1"}}, 0, {}},
  };
  for (const auto& c : cases) {
    auto result = validate_answer(LlmAnswer{"Answer [1].", c.citations, {}}, chunks(c.chunk_count));
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(cited(*result), c.expected) << c.name;
    std::vector<std::string> ids;
    for (const auto& e : c.expected) ids.push_back(e.chunk_id);
    EXPECT_EQ(result->cited_chunk_ids, ids) << c.name;
  }

  // A repeated chunk id finds the later chunk, whose title the entry takes.
  auto twins = chunks(2);
  twins[1].chunk_id = "c1";
  auto result = validate_answer(LlmAnswer{"A", {{1, "c1"}}, {}}, twins);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->citation_map, (std::vector<CitationMapEntry>{{"c1", "Title 2", 1}}));

  env_.set("PARVIX_CHAT_DEEP_CONTEXT", "1");
  auto deep = validate_answer(LlmAnswer{"Answer.", {{9, "x"}}, {}}, chunks(4));
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->citation_map.empty());
  EXPECT_TRUE(deep->cited_chunk_ids.empty());
}

TEST_F(ChatAnswerValidate, ProseIsNormalised) {
  auto result = validate_answer(LlmAnswer{"<think>plan</think>Revenue grew [1].", {{1, "c1"}}, {}}, chunks(1));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->answer, "Revenue grew [1].");
}

TEST_F(ChatAnswerValidate, FallbackAnswer) {
  auto mail = chunks(1);
  const std::string body = std::string(199, 'b') + "é" + std::string(99, 'c');  // 300 bytes, é across byte 200
  mail[0].text = "  Subject: Renewal\nFrom: Ann\n\n  " + body + "\n";
  auto result = fallback_answer(mail, "The model returned output in an unsupported format.");
  EXPECT_EQ(result.answer,
            "The model returned output in an unsupported format.\n"
            "I couldn't find a grounded answer in the selected sources. Here are the most relevant excerpts:\n"
            "- " + std::string(199, 'b') + "… [1]\n"
            "\n"
            "Try narrowing the selection or ask a more specific question.");
  EXPECT_EQ(result.citation_map, (std::vector<CitationMapEntry>{{"c1", "Title 1", 1}}));
  EXPECT_EQ(result.cited_chunk_ids, std::vector<std::string>{"c1"});

  auto ascii = chunks(1);
  ascii[0].text = std::string(300, 'z');
  EXPECT_NE(fallback_answer(ascii, std::nullopt).answer.find("\n- " + std::string(200, 'z') + "… [1]\n\nTry"),
            std::string::npos);

  auto four = chunks(4);
  four[1].text = "Header only\n\n   ";
  auto excerpts = fallback_answer(four, std::nullopt);
  EXPECT_EQ(excerpts.answer,
            "I couldn't find a grounded answer in the selected sources. Here are the most relevant excerpts:\n"
            "- text 1 [1]\n- Header only [2]\n- text 3 [3]\n\n"
            "Try narrowing the selection or ask a more specific question.");
  EXPECT_EQ(excerpts.cited_chunk_ids, (std::vector<std::string>{"c1", "c2", "c3"}));

  auto empty = fallback_answer({}, "");
  EXPECT_EQ(empty.answer,
            "\nI couldn't find a grounded answer in the selected sources. Here are the most relevant excerpts:\n\n"
            "Try narrowing the selection or ask a more specific question.");
  EXPECT_TRUE(empty.citation_map.empty());
}

TEST_F(ChatAnswerValidate, HostileMarkupFinishes) {
  std::string items = "<content_blocks><list>";
  while (items.size() < 200000) items += "<item>x";
  items += "</list>";
  std::string texts = "<content_blocks>";
  while (texts.size() < 200000) texts += "<text>y";
  std::string attrs = "<content_blocks><metric_card " + std::string(200000, 'a') + " label=\"L\" value=\"V\"/>";
  std::string tags = "<content_blocks>a>" + std::string(200000, '<');
  for (const auto& text : {items, texts, attrs, tags}) {
    auto result = validate_answer(LlmAnswer{text, {}, {}}, chunks(1));
    ASSERT_TRUE(result);
  }
  auto card = validate_answer(LlmAnswer{attrs, {}, {}}, {});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->content_blocks, (std::vector<Block>{Block{Block::MetricCard{"L", "V", std::nullopt, std::nullopt}}}));
  EXPECT_EQ(strip_xml_tags("a<b>c</b><" + std::string(100000, '<')), "ac<" + std::string(100000, '<'));
}

TEST(ChatAnswerXml, Attributes) {
  EXPECT_EQ(parse_xml_attrs(R"( a="1" data-x = "two words" é="3" b="x" b="y" broken="open)"),
            (std::map<std::string, std::string>{{"a", "1"}, {"data-x", "two words"}, {"é", "3"}, {"b", "y"}}));
  EXPECT_EQ(strip_xml_tags("<p>Hi <b>there</b></p>\n<br/>"), "Hi there\n");
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
