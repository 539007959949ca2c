#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_answer_prompt.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

using core::IndustryProfile;

ChatChunk chunk(std::string id, std::string source_type, std::string text, std::optional<std::string> title = "T") {
  ChatChunk c;
  c.chunk_id = std::move(id);
  c.source_type = std::move(source_type);
  c.text = std::move(text);
  c.title = std::move(title);
  c.created_at = 1700000000;
  return c;
}

// Fixed renderings standing in for chat retrieval's renderers.
class FixedRenderer final : public ContextRenderer {
 public:
  bool structured_empty = false;
  bool structured_is_empty(const StructuredContext&) const override { return structured_empty; }
  std::optional<std::string> render_structured(const StructuredContext&) const override { return "S-BODY\n"; }
  std::optional<std::string> render_graph(const GraphContext&) const override { return "G-BODY\n"; }
};

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ChatAnswerPrompt, PlainPromptLayout) {
  auto prompt = build_prompt("What changed?", {chunk("c-1", "kb", "Body one.")}, {}, {}, {});
  EXPECT_EQ(prompt,
            "CONVERSATION HISTORY (most recent last):\n"
            "- (none)\n"
            "\n"
            "CHUNKS:\n"
            "Chunk 1:\n"
            "chunk_id: c-1\n"
            "display_source: \"T\"\n"
            "title: T\n"
            "source_type: kb\n"
            "created_at: 1700000000\n"
            "text:\n"
            "Body one.\n"
            "\n"
            "QUESTION:\n"
            "What changed?\n"
            "\n"
            "Return JSON only.");

  // No chunks: the heading stands alone; the question is used as it came.
  EXPECT_TRUE(build_prompt("  q ", {}, {}, {}, {}).ends_with("CHUNKS:\nQUESTION:\n  q \n\nReturn JSON only."));
}

TEST(ChatAnswerPrompt, HistoryKeepsTheLastSixOldestFirst) {
  std::vector<ChatHistoryMessage> history;
  for (int i = 1; i <= 7; ++i) history.push_back({i % 2 ? "user" : "assistant", "m" + std::to_string(i)});
  auto prompt = build_prompt("q", {}, history, {}, {});
  EXPECT_EQ(prompt.find("- user: m1\n"), std::string::npos);
  EXPECT_NE(prompt.find("CONVERSATION HISTORY (most recent last):\n- assistant: m2\n- user: m3\n- assistant: m4\n"
                        "- user: m5\n- assistant: m6\n- user: m7\n\nCHUNKS:\n"),
            std::string::npos);
}

TEST(ChatAnswerPrompt, ContextSectionsInOrderAndLeftOutWhenEmpty) {
  FixedRenderer renderer;
  StructuredContext structured;
  GraphContext graph;
  graph.open_issues = {"Security review open"};
  PromptContexts contexts{&graph, &structured, std::string("  Glossary: MSA = master agreement.\n "), &renderer};
  auto prompt = build_prompt("q", {}, {{"user", "hi"}}, {"Send the SOW", "Book legal"}, contexts);
  EXPECT_TRUE(prompt.starts_with("STRUCTURED METADATA:\nS-BODY\n\n"
                                 "KNOWLEDGE GRAPH CONTEXT:\nG-BODY\n\n"
                                 "COMPANY REFERENCE CONTEXT (framing only — do NOT cite):\n"
                                 "Glossary: MSA = master agreement.\n\n"
                                 "RELEVANT COMMITMENTS (Promises/Obligations found in context):\n"
                                 "- Send the SOW\n- Book legal\n\n"
                                 "CONVERSATION HISTORY (most recent last):\n- user: hi\n"))
      << prompt;

  // A structured context that reports itself empty, a graph with four empty
  // lists and a blank reference leave out their headings too.
  renderer.structured_empty = true;
  GraphContext empty_graph;
  PromptContexts blank{&empty_graph, &structured, std::string(" \n\t"), &renderer};
  auto plain = build_prompt("q", {}, {}, {}, blank);
  EXPECT_TRUE(plain.starts_with("CONVERSATION HISTORY")) << plain;

  // Without renderers the sections are left out rather than invented.
  PromptContexts unrendered{&graph, &structured, std::nullopt, nullptr};
  EXPECT_TRUE(build_prompt("q", {}, {}, {}, unrendered).starts_with("CONVERSATION HISTORY"));
}

TEST(ChatAnswerPrompt, DisplaySourceLabels) {
  const std::string mail = "Subject: Renewal\nTo: Bo\nFrom: Ann Lee\n\nBody";
  std::string sixteen_lines;
  for (int i = 0; i < 16; ++i) sixteen_lines += "x\n";
  struct Case {
    ChatChunk chunk;
    std::string label;
  } cases[] = {
      {chunk("1", "email", mail), "\"T\" (from Ann Lee)"},
      {chunk("2", "attachment", mail, " Deck.pdf "), "Attachment \"Deck.pdf\" (from Ann Lee)"},
      {chunk("3", "attachment", "no header"), "Attachment \"T\""},
      {chunk("4", "email", sixteen_lines + "From: Ann Lee\n"), "\"T\""},
      {chunk("5", "email", "from: Ann Lee\n"), "\"T\""},
      {chunk("6", "email", "From:    \nFrom: Second\n"), "\"T\" (from Second)"},
      {chunk("7", "email", "From: Cy Poe\r\nBody"), "\"T\" (from Cy Poe)"},
      {chunk("8", "Email", mail), "\"T\""},
      {chunk("9", "transcript", mail), "\"T\""},
      {chunk("10", "email", "Body", std::nullopt), "\"Untitled\""},
  };
  for (const auto& c : cases) {
    std::string out;
    render_chunk(out, 3, c.chunk);
    EXPECT_NE(out.find("\ndisplay_source: " + c.label + "\n"), std::string::npos) << c.chunk.chunk_id << ": " << out;
    EXPECT_TRUE(out.starts_with("Chunk 3:\nchunk_id: " + c.chunk.chunk_id + "\n"));
    EXPECT_TRUE(out.ends_with(c.chunk.text + "\n\n"));
  }
  std::string spaced;
  render_chunk(spaced, 1, chunk("a", "attachment", "x", " Deck.pdf "));
  EXPECT_NE(spaced.find("\ntitle:  Deck.pdf \n"), std::string::npos);
  std::string untitled;
  render_chunk(untitled, 1, chunk("b", "email", "x", std::nullopt));
  EXPECT_EQ(untitled.find("title:"), std::string::npos);
}

TEST(ChatAnswerPrompt, DeepPromptNumbersExtraChunksAfterTheCorpus) {
  std::vector<ChatChunk> base, extra;
  for (int i = 1; i <= 4; ++i) base.push_back(chunk("b" + std::to_string(i), "kb", "base"));
  for (int i = 1; i <= 2; ++i) extra.push_back(chunk("e" + std::to_string(i), "kb", "extra"));
  auto deep = build_prompt_deep("q", base, extra, {}, {}, {});

  EXPECT_TRUE(deep.corpus_block.starts_with("CHUNKS:\nChunk 1:\nchunk_id: b1\n"));
  EXPECT_EQ(count(deep.corpus_block, "Chunk "), 4u);
  EXPECT_NE(deep.corpus_block.find("Chunk 4:\nchunk_id: b4\n"), std::string::npos);
  EXPECT_NE(deep.question_block.find("- (none)\n\nADDITIONAL CHUNKS (this question only — same citation rules):\n"
                                     "Chunk 5:\nchunk_id: e1\n"),
            std::string::npos);
  EXPECT_NE(deep.question_block.find("Chunk 6:\nchunk_id: e2\n"), std::string::npos);
  EXPECT_EQ(deep.question_block.find("Chunk 1:"), std::string::npos);
  EXPECT_TRUE(deep.question_block.ends_with("extra\n\n\nQUESTION:\nq\n\nReturn JSON only."));

  // The corpus block depends on the base chunks only.
  auto other = build_prompt_deep("another question", base, {}, {{"user", "earlier"}}, {"c"}, {});
  EXPECT_EQ(other.corpus_block, deep.corpus_block);
  EXPECT_EQ(other.question_block.find("ADDITIONAL CHUNKS"), std::string::npos);
  EXPECT_TRUE(other.question_block.ends_with("- user: earlier\n\nQUESTION:\nanother question\n\nReturn JSON only."));
}

TEST(ChatAnswerPrompt, SystemPromptAssembly) {
  const std::string first_rule = "You are a grounded assistant. You MUST only use the provided chunks.";
  const std::string contract_end = "Markers must correspond to the chunk numbers provided.\n\n## assistant_persona\n";
  const std::string transactional =
      " This is a TRANSACTIONAL matter: frame status around the closing path — conditions precedent, due diligence, "
      "approvals/financing, and signing/closing milestones.";

  auto plain = build_chat_system_prompt("  \n", IndustryProfile::General, std::nullopt, false);
  EXPECT_TRUE(plain.starts_with(first_rule + "\nIf the answer is not present in the chunks"));
  EXPECT_EQ(plain.find("## chat_grounding_rules"), std::string::npos);
  EXPECT_NE(plain.find(contract_end + "You are a work assistant supporting active engagements."), std::string::npos);
  EXPECT_TRUE(plain.ends_with("unless the evidence clearly calls for it."));
  for (auto sentence : {"\n\n## Response format\n\n", "### Report mode (multi-item summaries and roll-ups)",
                        "Only do this for genuine multi-item summaries — a single-fact answer stays a plain `text` or "
                        "`table`.",
                        "\n\nReturn ONLY valid JSON with this shape (use whichever `content_blocks` variants fit;"})
    EXPECT_NE(plain.find(sentence), std::string::npos) << sentence;

  auto led = build_chat_system_prompt(" Team playbook. ", IndustryProfile::Sales, "transactional", false);
  EXPECT_TRUE(led.starts_with("Team playbook.\n\n## chat_grounding_rules\n" + first_rule));
  EXPECT_TRUE(led.ends_with("(stage, champion, next step) — never legal terms."));

  auto legal = build_chat_system_prompt("", IndustryProfile::Legal, "transactional", false);
  EXPECT_TRUE(legal.ends_with("risk/exposure)." + transactional));
  EXPECT_TRUE(build_chat_system_prompt("", IndustryProfile::Legal, "Transactional", false).ends_with("risk/exposure)."));
  EXPECT_TRUE(build_chat_system_prompt("", IndustryProfile::Legal, "advisory_regulatory", false)
                  .ends_with(" This is an ADVISORY/REGULATORY matter: frame status around filing/notification "
                             "deadlines, compliance gaps, and the clarity of the recommendation."));

  auto pinned = build_chat_system_prompt("", IndustryProfile::Legal, "transactional", true);
  EXPECT_NE(pinned.find(transactional + "\nSCOPE: this chat is pinned to ONE specific deal/matter."), std::string::npos);
  EXPECT_TRUE(pinned.ends_with("rules apply to it alone."));
}

TEST(ChatAnswerPrompt, FewShotBlock) {
  EXPECT_FALSE(render_few_shot_block(std::nullopt));
  EXPECT_FALSE(render_few_shot_block(FewShotExample{" ", "answer"}));
  EXPECT_FALSE(render_few_shot_block(FewShotExample{"question", "\n"}));
  EXPECT_EQ(render_few_shot_block(FewShotExample{" Who signs? ", "Ann signs [1].\n"}),
            "REFERENCE EXAMPLE — a previously-validated answer for a similar question. Use it for tone and structure "
            "only. Do NOT cite this example; cite only the CHUNKS below.\nExample question: Who signs?\nExample answer: "
            "Ann signs [1].\n");
}

TEST(ChatAnswerPrompt, InsertBeforeQuestion) {
  auto prompt = build_prompt("Why?", {}, {}, {}, {});
  auto with_block = insert_before_question(prompt, "Why?", "  SEARCH RESULTS\n\n");
  EXPECT_TRUE(with_block.ends_with("CHUNKS:\n  SEARCH RESULTS\n\nQUESTION:\nWhy?\n\nReturn JSON only."));

  struct Case {
    std::string prompt;
    std::string question;
  } others[] = {{prompt, "Other?"}, {prompt + "\n", "Why?"}};
  for (const auto& c : others)
    EXPECT_EQ(insert_before_question(c.prompt, c.question, "B\n"), c.prompt + "\n\nB");
}

TEST(ChatAnswerPrompt, TruncateCutsOnCharacterBoundaries) {
  EXPECT_EQ(truncate("€€€", 4), "€…");
  EXPECT_EQ(truncate("€€€", 9), "€€€");
  EXPECT_EQ(truncate("abcdef", 3), "abc…");
  EXPECT_EQ(truncate("€", 2), "…");
}

TEST(ChatAnswerPrompt, SearchTokenBudget) {
  testing::ScopedEnv env;
  env.unset("PARVIX_CHAT_SEARCH_TOKENS");
  EXPECT_EQ(search_total_token_budget(), 16000u);
  struct Case {
    const char* value;
    std::uint64_t budget;
  } cases[] = {{"1999", 16000}, {"+2000", 2000}, {"-5", 16000}, {" 50000 ", 50000}, {"", 16000},
               {"2e4", 16000},  {"++3000", 16000}, {"99999999999999999999999", 16000}};
  for (const auto& c : cases) {
    env.set("PARVIX_CHAT_SEARCH_TOKENS", c.value);
    EXPECT_EQ(search_total_token_budget(), c.budget) << c.value;
  }
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
