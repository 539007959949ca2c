#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_answer_parse.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

LlmAnswer prose(std::string text) { return LlmAnswer{std::move(text), {}, {}}; }

TEST(ChatAnswerParse, RepairLadder) {
  const LlmAnswer cited{"Revenue grew [1].", {{1, "c-1"}}, {}};
  struct Case {
    const char* name;
    std::string reply;
    std::optional<LlmAnswer> expected;
  } cases[] = {
      {"fenced with a trailing sentence",
       "```json\n{\"answer\": \"Revenue grew [1].\", \"citations\": [{\"marker\": 1, \"chunk_id\": \"c-1\"}]}\n```\n"
       "Hope this helps!",
       cited},
      {"prose around the object, first of two",
       "Sure. {\"answer\": \"Revenue grew [1].\", \"citations\": [[1, \"c-1\"]]} and {\"answer\": \"no\", "
       "\"citations\": []} done",
       cited},
      {"a closing brace inside a string",
       "Here: {\"answer\": \"Revenue grew [1].\", \"citations\": [{\"chunk_id\": \"c-1\", \"marker\": 1, \"note\": "
       "\"}\"}]} end",
       cited},
      {"trailing comma and typographic quotes around a key",
       "Answer: {\u201Canswer\u201D: \"Revenue grew [1].\", \"citations\": [{\"marker\": 1, \"chunk_id\": \"c-1\"},],}",
       cited},
      {"array forms", "[\"Revenue grew [1].\", [[1, \"c-1\"]], []]", cited},
      {"null content blocks", "{\"answer\": \"Revenue grew [1].\", \"citations\": [[1, \"c-1\"]], \"content_blocks\": null}",
       cited},
      {"no citations key: the answer field alone", "{\"answer\": \"Line one\\nLine two\"}",
       prose("Line one\nLine two")},
      {"a quoted marker fails the object", "{\"answer\": \"Revenue grew [1].\", \"citations\": [{\"marker\": \"1\", "
                                           "\"chunk_id\": \"c-1\"}]}",
       prose("Revenue grew [1].")},
      {"a repeated key fails the object", "{\"answer\": \"a\", \"answer\": \"b\", \"citations\": []}", prose("a")},
      {"cut inside the content blocks",
       "{\"answer\": \"Pipeline is \\\"healthy\\\".\\nNext: call\", \"citations\": [], \"content_blocks\": [{\"type\": "
       "\"metric_card\", \"label\": \"Pipe",
       prose("Pipeline is \"healthy\".\nNext: call")},
      {"an invalid escape keeps the raw fragment", "{\"answer\": \"50\\% done\", \"citations\": [",
       prose("50\\% done")},
      {"an unknown block type leaves the answer field", "{\"answer\": \"x\", \"citations\": [], \"content_blocks\": "
                                                        "[{\"type\": \"chart\"}]}",
       prose("x")},
      {"plain prose", "  The renewal closes in May [1].  \n", prose("The renewal closes in May [1].")},
      {"empty", " \n\t", std::nullopt},
      {"echo of history and chunks", "Here is the CONVERSATION History and the Chunks: list", std::nullopt},
      {"three chunk ids", "chunk_id: a\nchunk_id: b\nCHUNK_ID: c", std::nullopt},
      {"two chunk ids", "chunk_id: a\nchunk_id: b", prose("chunk_id: a\nchunk_id: b")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_answer(c.reply), c.expected) << c.name;
}

TEST(ChatAnswerParse, ContentBlocksAreRead) {
  auto answer = parse_answer(
      "{\"answer\": \"See below.\", \"citations\": [], \"content_blocks\": [{\"type\": \"list\", \"ordered\": true, "
      "\"items\": [\"A\"]}, {\"type\": \"metric_card\", \"label\": \"ARR\", \"value\": \"$2M\"}]}");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->content_blocks.size(), 2u);
  EXPECT_EQ(answer->content_blocks[0], (ContentBlock{ContentBlock::List{{"A"}, true}}));
  EXPECT_EQ(answer->content_blocks[1], (ContentBlock{ContentBlock::MetricCard{"ARR", "$2M", std::nullopt, std::nullopt}}));
}

TEST(ChatAnswerParse, Utilities) {
  EXPECT_EQ(strip_markdown_fences("  no fence  "), "no fence");
  EXPECT_EQ(strip_markdown_fences("before ```json\n{\"a\": 1}\n``` after"), "{\"a\": 1}");
  EXPECT_EQ(strip_markdown_fences("```{\"a\": 1}```"), "{\"a\": 1}");
  EXPECT_EQ(strip_markdown_fences("```\nopen only"), "open only");

  EXPECT_EQ(extract_first_json_object("a \"{\" b {\"k\": \"}\", \"n\": {\"x\": 1}} {\"second\": 2}"),
            "{\"k\": \"}\", \"n\": {\"x\": 1}}");
  EXPECT_EQ(extract_first_json_object("} stray {\"a\": \"\\\"}\"} "), "{\"a\": \"\\\"}\"}");
  EXPECT_FALSE(extract_first_json_object("{\"open\": {\"never\": 1}"));

  EXPECT_EQ(repair_common_json_syntax("{\u201Ca\u201D: \u2018b\u2019, \"c\": [1, 2 ,\n ] ,}"),
            "{\"a\": 'b', \"c\": [1, 2 \n ] }");

  EXPECT_EQ(decode_json_escaped_fragment("a\\nb \\u00e9 \\ud83d\\ude00"), "a\nb é 😀");
  for (auto raw : {"bad \\q escape", "lone \\ud83d surrogate", "un\"escaped", "tab\tinside", "end\\"})
    EXPECT_EQ(decode_json_escaped_fragment(raw), raw);
}

TEST(ChatAnswerParse, SearchRequests) {
  using Queries = std::optional<std::vector<std::string>>;
  const std::string q250(250, 'q');
  std::string accents;
  for (int i = 0; i < 201; ++i) accents += "é";
  struct Case {
    const char* name;
    std::string reply;
    Queries expected;
  } cases[] = {
      {"five queries give three", R"({"search_queries": ["a", " b ", "c", "d", "e"]})", Queries({{"a", "b", "c"}})},
      {"empty and non-text elements skipped", R"({"search_queries": ["", 5, " ", "pricing"]})", Queries({{"pricing"}})},
      {"only empties and numbers", R"({"search_queries": ["", 5, "  "]})", std::nullopt},
      {"beside a non-empty answer", R"({"answer": "It closed.", "search_queries": ["x"]})", std::nullopt},
      {"beside a blank answer", R"({"answer": " ", "search_queries": ["x"]})", Queries({{"x"}})},
      {"cut to 200 characters", "{\"search_queries\": [\"" + q250 + "\"]}", Queries({{std::string(200, 'q')}})},
      {"cut on characters, not bytes", "{\"search_queries\": [\"" + accents + "\"]}",
       Queries({{accents.substr(0, 400)}})},
      {"fenced inside prose", "I need more.\n```json\n{\"search_queries\": [\"renewal date\"]}\n```",
       Queries({{"renewal date"}})},
      {"object inside prose with a trailing comma", "Let me search: {\"search_queries\": [\"msa\",]} thanks",
       Queries({{"msa"}})},
      {"not an array", R"({"search_queries": "pricing"})", std::nullopt},
      {"an answer, not a request", R"({"answer": "x", "citations": []})", std::nullopt},
      {"prose", "The deal closed.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_search_request(c.reply), c.expected) << c.name;
}

TEST(ChatAnswerParse, HostileRepliesFinish) {
  // Long replies that would make naive patterns rescan the text from every position.
  std::string long_answer = "{\"answer\": \"" + std::string(300000, 'x') + "\", \"citations\": [";
  auto read = parse_answer(long_answer);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->answer.size(), 300000u);

  std::string commas;
  for (int i = 0; i < 20000; ++i) commas += ",          x";
  EXPECT_EQ(repair_common_json_syntax(commas), commas);

  // Stray bytes read as U+FFFD, so the patterns still apply.
  EXPECT_EQ(parse_answer("{\"answer\": \"caf\xff\", \"citations\": ["), prose("caf\uFFFD"));

  std::string braces(200000, '{');
  EXPECT_FALSE(extract_first_json_object(braces));
  EXPECT_TRUE(parse_answer(braces));  // plain prose, however odd
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
