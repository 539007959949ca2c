#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_rerank.hpp"
#include "parvix/pipelines/chat_retrieval_tokens.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::ChatChunk;

ChatChunk chunk(std::string id, std::string type, std::string source_id, std::string text,
                std::optional<std::string> title, std::int64_t created_at, double score = 0) {
  return ChatChunk{
      std::move(id), std::move(type), std::move(source_id), std::move(text), "", std::move(title), created_at, score};
}

std::vector<std::string> ids(const std::vector<ChatChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.chunk_id);
  return out;
}

TEST(ChatTokens, ContentWordsWithoutStopwords) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"What's the Q3 pipeline for ACME-Corp?", {"what", "s", "q3", "pipeline", "acme", "corp"}},
      {"I and the", {}},
      {"Zürich", {"zürich"}},
      {"deal deal, DEAL", {"deal", "deal", "deal"}},
      {"ΟΔΟΣ ²x 東京\u3000x_y", {"οδος", "²x", "東京", "x", "y"}},
      {"a\xff"
       "b",
       {"b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_non_stopwords(c.text), c.tokens) << c.text;
}

TEST(ChatDedupe, ContentIdentities) {
  const std::int64_t timed = 1'700'000'123;
  const std::int64_t midnight = 1'699'920'000;  // a whole multiple of 86400
  struct Case {
    const char* name;
    ChatChunk first;
    ChatChunk second;
    bool collapse;
  };
  const std::vector<Case> cases = {
      {"same subject and time", chunk("email-1", "email", "1", "body one", " Renewal Q3 ", timed),
       chunk("email-2", "email", "2", "other body", "renewal q3", timed), true},
      {"same subject, other time", chunk("email-1", "email", "1", "b", "Renewal", timed),
       chunk("email-2", "email", "2", "b", "Renewal", timed + 1), false},
      {"midnight, recipients differ",
       chunk("email-1", "email", "1", "From: a\r\nTo: b@x\r\n  Cc: c@x\r\n\r\nHello", "Renewal", midnight),
       chunk("email-2", "email", "2", "From: a\nTo: z@x\nBcc: q@x\n\nHello\n", "renewal", midnight), true},
      {"midnight, body differs", chunk("email-1", "email", "1", "From: a\nTo: b@x\n\nHello", "Renewal", midnight),
       chunk("email-2", "email", "2", "From: a\nTo: b@x\n\nHello!", "Renewal", midnight), false},
      {"midnight, lower-case to: is content", chunk("email-1", "email", "1", "to: b@x\nHello", "Renewal", midnight),
       chunk("email-2", "email", "2", "to: z@x\nHello", "Renewal", midnight), false},
      {"no subject, no time, same text", chunk("email-1", "email", "1", "same", std::nullopt, 0),
       chunk("email-2", "email", "2", "same", "  ", 0), true},
      {"no subject, no time, other text", chunk("email-1", "email", "1", "same", std::nullopt, 0),
       chunk("email-2", "email", "2", "other", std::nullopt, 0), false},
      {"imported transcript copy", chunk("transcript-imp_7_abc", "transcript", "imp_7_abc", "x", std::nullopt, 1),
       chunk("transcript-abc", "transcript", "abc", "y", std::nullopt, 2), true},
      {"prefix without digits stays", chunk("transcript-imp_abc", "transcript", "imp_abc", "x", std::nullopt, 1),
       chunk("transcript-abc", "transcript", "abc", "x", std::nullopt, 1), false},
      {"prefix only at the start", chunk("t1", "transcript", "x_imp_7_abc", "x", std::nullopt, 1),
       chunk("t2", "transcript", "abc", "x", std::nullopt, 1), false},
      {"other kinds by text", chunk("doc_1", "kb", "a", "same text", "A", 1),
       chunk("doc_2", "kb", "b", "same text", "B", 2), true},
      {"same text, other kind", chunk("doc_1", "kb", "a", "same text", "A", 1),
       chunk("doc_2", "attachment", "a", "same text", "A", 1), false},
  };
  for (const auto& c : cases) {
    auto out = dedupe_content_identity({c.first, c.second});
    EXPECT_EQ(out.size(), c.collapse ? 1u : 2u) << c.name;
    EXPECT_EQ(out.front().chunk_id, c.first.chunk_id) << c.name;
  }
  EXPECT_EQ(content_identity_key(chunk("t", "transcript", "imp_12_abc", "", std::nullopt, 0)), "transcript|abc");
  EXPECT_EQ(content_identity_key(chunk("e", "email", "1", "", " Renewal Q3 ", timed)), "email|renewal q3|1700000123");
  EXPECT_EQ(content_identity_key(chunk("k", "kb", "1", "abc", std::nullopt, 0)), "kb|ef09e0f4895a251d");
}

TEST(ChatRerank, BoostsAndPenalties) {
  const std::string filler = " with enough other words to pass the length check";
  auto out = rerank("pricing renewal",
                    {
                        chunk("plain", "email", "1", "nothing relevant here" + filler, std::nullopt, 100),
                        chunk("short", "email", "2", " ok ", std::nullopt, 100),
                        chunk("tokens", "email", "3", "PRICING and renewal" + filler, std::nullopt, 100),
                        chunk("bigram", "email", "4", "the Pricing Renewal plan" + filler, std::nullopt, 100),
                        chunk("title", "email", "5", "nothing relevant here" + filler, "Renewal pricing", 100),
                    });
  ASSERT_EQ(out.size(), 5u);
  auto score = [&](const std::string& id) {
    for (const auto& c : out)
      if (c.chunk_id == id) return c.score;
    return std::nan("");
  };
  EXPECT_NEAR(score("plain"), 0.0, 1e-12);
  EXPECT_NEAR(score("short"), -0.05, 1e-12);
  EXPECT_NEAR(score("tokens"), 0.02, 1e-12);
  EXPECT_NEAR(score("bigram"), 0.05, 1e-12);
  EXPECT_NEAR(score("title"), 0.08, 1e-12);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"title", "bigram", "tokens", "plain", "short"}));
}

TEST(ChatRerank, CapsRecencyAndOrder) {
  // Seven distinct tokens, four title hits and four repeated bigrams: every boost at its cap.
  const std::string question = "alpha beta alpha beta alpha beta gamma delta epsilon zeta eta";
  auto capped = rerank(
      question, {chunk("all", "kb", "1", "alpha beta gamma delta epsilon zeta eta", "alpha beta gamma delta", 200),
                 chunk("old", "kb", "2", "nothing matches in this text at all", std::nullopt, 100)});
  ASSERT_EQ(capped.size(), 2u);
  EXPECT_EQ(capped[0].chunk_id, "all");
  EXPECT_NEAR(capped[0].score, 0.27, 1e-12);
  EXPECT_NEAR(capped[1].score, 0.0, 1e-12);

  // Equal scores and times fall back to the chunk id in byte order; negative scores stay negative.
  auto tied = rerank("x", {chunk("email-9", "email", "9", "", std::nullopt, 5, 0.3),
                           chunk("email-10", "email", "10", "", std::nullopt, 5, 0.3),
                           chunk("n-11", "email", "11", "", std::nullopt, 5, 0.3),
                           chunk("negative", "email", "12", "", std::nullopt, 5, -1.0)});
  EXPECT_EQ(ids(tied), (std::vector<std::string>{"email-10", "email-9", "n-11", "negative"}));
  EXPECT_NEAR(tied[3].score, -1.05, 1e-12);

  // The recency boost spans the chunks' own time range.
  auto by_time = rerank("", {chunk("a", "kb", "1", std::string(30, 'a'), std::nullopt, 0, 0.5),
                             chunk("mid", "kb", "3", std::string(30, 'c'), std::nullopt, 500, 0.4),
                             chunk("b", "kb", "2", std::string(30, 'b'), std::nullopt, 1000, 0.495)});
  EXPECT_EQ(ids(by_time), (std::vector<std::string>{"b", "a", "mid"}));
  EXPECT_NEAR(by_time[0].score, 0.505, 1e-12);
  EXPECT_NEAR(by_time[2].score, 0.405, 1e-12);

  auto nan_last = rerank("", {chunk("nan", "kb", "1", std::string(30, 'a'), std::nullopt, 0, NAN),
                              chunk("low", "kb", "2", std::string(30, 'b'), std::nullopt, 0, -5)});
  EXPECT_EQ(ids(nan_last), (std::vector<std::string>{"low", "nan"}));
  EXPECT_TRUE(rerank("q", {}).empty());
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
