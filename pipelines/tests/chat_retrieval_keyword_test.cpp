#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"
#include "parvix/pipelines/chat_retrieval_keyword.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::CandidateChunk;
using types::ChatChunk;
using types::ChatScope;
using types::ChatScopeKind;

ChatChunk candidate(std::string id, std::string text, std::int64_t created_at = 0) {
  return ChatChunk{
      .chunk_id = std::move(id), .source_type = "email", .text = std::move(text), .created_at = created_at};
}

std::vector<std::string> ids_of(const std::vector<ChatChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.chunk_id);
  return out;
}

TEST(KeywordScoring, OneCandidateHasTheSmallestIdfAndFullNormalisedBm25) {
  const std::vector<ChatChunk> one{candidate("email-1", "Orion")};
  const auto bm25 = keyword_bm25_scores({"orion"}, one);
  ASSERT_EQ(bm25.size(), 1u);
  EXPECT_NEAR(bm25[0], std::log(0.5 / 1.5 + 1), 1e-12);
  EXPECT_NEAR(bm25[0], 0.2877, 1e-4);

  // normalised BM25 1, coverage 1/2, recency 0
  const auto scored = score_keyword_candidates("orion renewal", one, {});
  ASSERT_EQ(scored.size(), 1u);
  EXPECT_NEAR(scored[0].score, 0.82 + 0.12 * 0.5, 1e-12);
  EXPECT_EQ(scored[0].text, "Orion");
}

TEST(KeywordScoring, Bm25FavoursRareTermsAndShortDocuments) {
  const std::vector<ChatChunk> cs{candidate("a", "orion orion pricing"), candidate("b", "orion"),
                                  candidate("c", "pricing sheet for falcon with many other words in it")};
  const auto bm25 = keyword_bm25_scores({"orion", "falcon"}, cs);
  EXPECT_GT(bm25[0], bm25[1]);  // more occurrences
  EXPECT_GT(bm25[2], bm25[1]);  // falcon is rarer than orion
  EXPECT_EQ(keyword_bm25_scores({}, cs), (std::vector<double>{0, 0, 0}));
}

TEST(KeywordScoring, StopWordQuestionRanksByRecencyAloneAndDropsTheOldest) {
  const std::vector<ChatChunk> cs{candidate("email-1", "orion", 100), candidate("email-3", "falcon", 300),
                                  candidate("email-2", "zephyr", 200)};
  const auto scored = score_keyword_candidates("Is it for you?", cs, {});
  EXPECT_EQ(ids_of(scored), (std::vector<std::string>{"email-3", "email-2"}));
  EXPECT_NEAR(scored[0].score, 0.06, 1e-12);
  EXPECT_NEAR(scored[1].score, 0.03, 1e-12);
}

TEST(KeywordScoring, TiesGoToTheNewerThenToTheSmallerChunkIdInByteOrder) {
  const std::vector<ChatChunk> cs{candidate("email-9", "orion"), candidate("email-10", "orion"),
                                  candidate("email-8", "orion", 0), candidate("email-7", "nothing here", 0)};
  // all times 0: recency 0 for all, so the one without the word scores 0 and goes
  EXPECT_EQ(ids_of(score_keyword_candidates("orion", cs, {})),
            (std::vector<std::string>{"email-10", "email-8", "email-9"}));
  EXPECT_TRUE(score_keyword_candidates("orion", {}, {}).empty());
}

TEST(KeywordScoring, SemanticTermUsesCachedHashVectors) {
  const LocalDenseOptions on{.dim = 384, .enabled = true};
  const std::string question = "orion renewal plan semantic-case";
  EXPECT_TRUE(score_keyword_candidates(question, {}, on).empty());
  EXPECT_FALSE(EMBED_CACHE().contains(question, 384)) << "no candidates: the question is not encoded";

  // the same text: BM25 1, coverage 1, similarity 1; a text without words: similarity 0.5
  const std::vector<ChatChunk> cs{candidate("email-1", question), candidate("email-2", "— …")};
  const auto scored = score_keyword_candidates(question, cs, on);
  ASSERT_EQ(scored.size(), 2u);
  EXPECT_NEAR(scored[0].score, 0.68 + 0.09 + 0.2, 1e-6);
  EXPECT_NEAR(scored[1].score, 0.2 * 0.5, 1e-12);
  EXPECT_TRUE(EMBED_CACHE().contains(question, 384));
  EXPECT_TRUE(EMBED_CACHE().contains("— …", 384));

  EXPECT_EQ(ids_of(score_keyword_candidates(question, cs, {})), (std::vector<std::string>{"email-1"}));
}

TEST(VectorCandidateScore, CosinePlusAKeywordBonusOfAtMostFiveWords) {
  const std::string question = "alpha bravo charlie delta echo foxtrot golf";
  const float off = static_cast<float>(std::sqrt(1 - 0.05 * 0.05));
  struct Case {
    std::vector<float> query;
    std::vector<float> embedding;
    std::string text;
    std::optional<double> score;
  };
  const std::vector<Case> cases = {
      {{}, {1, 0}, "nothing", std::nullopt},
      {{}, {1, 0}, "Alpha", 0.02},
      {{}, {1, 0}, question, 0.10},
      {{1, 0}, {-0.05f, off}, "alpha bravo charlie", 0.01},
      {{1, 0}, {-0.05f, off}, "alpha bravo", std::nullopt},
      {{1, 0, 0}, {1, 0}, "alpha", 0.02},  // another dimension: only the bonus
      {{1, 0}, {0, 0}, "alpha", 0.02},     // a zero vector has cosine 0
      {{1, 0}, {1, 0}, "", 1.0},
  };
  const auto tokens = question_token_set(question);
  for (const auto& c : cases) {
    const CandidateChunk cand{.chunk_id = "7",
                              .source_type = "email",
                              .source_id = "7",
                              .text = c.text,
                              .embedding = c.embedding,
                              .title = "T",
                              .created_at = 5};
    const auto scored = vector_candidate_score(cand, c.query, tokens);
    ASSERT_EQ(scored.has_value(), c.score.has_value()) << c.text;
    if (!scored) continue;
    EXPECT_NEAR(scored->score, *c.score, 1e-6) << c.text;
    EXPECT_EQ(scored->title, "T");
    EXPECT_EQ(scored->created_at, 5);
    EXPECT_TRUE(scored->display_source.empty());
  }

  const std::vector<CandidateChunk> in{
      {.chunk_id = "b", .text = "bravo"}, {.chunk_id = "x", .text = "none"}, {.chunk_id = "a", .text = "alpha alpha"}};
  EXPECT_EQ(ids_of(score_candidates(question, {}, in)), (std::vector<std::string>{"b", "a"}));
}

class KeywordCandidatesTest : public test::ChatRetrievalStoreTest {
 protected:
  std::vector<ChatChunk> gather(const ChatScope& scope, const ScopeIds& ids = {}) {
    auto r = fetch_keyword_candidates_with_scope_ids(store(), scope, ids);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::vector<ChatChunk>{};
  }
  static std::vector<std::string> sorted_ids(const std::vector<ChatChunk>& chunks) {
    auto ids = ids_of(chunks);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(KeywordCandidatesTest, MailsAttachmentsAndProjectTranscripts) {
  add_project(10, "Falcon");
  add_mail(1, 1000, "ann@acme.com", "Pricing", "Here is the pricing.");
  add_attachment(21, 1, "quote.pdf", std::nullopt, 900);
  add_attachment(22, 1, "", std::string(""), 950);  // nothing usable
  add_attachment(23, 1, "notes.txt", std::string("  Line one\n"), 960);
  add_transcript("t1", std::string("We agreed on the pilot."), 2000, std::nullopt, 10, std::string("Kickoff"));
  tag_transcript("t1", 10);  // own project and a tag: still one candidate
  add_transcript("t2", std::string("Tagged only."), 3000);
  tag_transcript("t2", 10);
  add_transcript("t3", std::string("Another deal."), 4000);
  add_transcript("t4", std::string("   "), 5000, std::nullopt, 10);  // blank text

  const auto chunks =
      gather(ChatScope{.scope_kind = ChatScopeKind::Project, .project_id = 10}, ScopeIds{{"1"}, {"21", "22", "23"}});
  ASSERT_EQ(ids_of(chunks).size(), 5u);
  EXPECT_EQ(chunks[0].chunk_id, "email-1");
  EXPECT_EQ(chunks[0].title, "Pricing");
  EXPECT_EQ(chunks[0].created_at, 1000);
  EXPECT_NE(chunks[0].text.find("Here is the pricing."), std::string::npos);
  EXPECT_EQ(sorted_ids({chunks[1], chunks[2]}), (std::vector<std::string>{"attachment-21", "attachment-23"}));
  for (const auto& c : chunks) {
    if (c.chunk_id == "attachment-21") {
      EXPECT_EQ(c.text, "Attachment: quote.pdf");
      EXPECT_EQ(c.title, "quote.pdf");
      EXPECT_EQ(c.created_at, 900);
      EXPECT_EQ(c.source_type, "attachment");
      EXPECT_EQ(c.source_id, "21");
    }
    if (c.chunk_id == "attachment-23") {
      EXPECT_EQ(c.text, "Attachment: notes.txt\n\nLine one");
    }
  }
  // transcripts newest first, after the mail and attachments
  EXPECT_EQ(chunks[3].chunk_id, "transcript-t2");
  EXPECT_EQ(chunks[4].chunk_id, "transcript-t1");
  EXPECT_EQ(chunks[4].source_type, "transcript");
  EXPECT_EQ(chunks[4].source_id, "t1");
  EXPECT_EQ(chunks[4].created_at, 2000);

  EXPECT_TRUE(gather(ChatScope{.scope_kind = ChatScopeKind::Selection}).empty());
  EXPECT_TRUE(gather(ChatScope{.scope_kind = ChatScopeKind::Project}).empty());
}

TEST_F(KeywordCandidatesTest, CompanyTranscriptsMatchParticipantsByDomain) {
  add_company(1, "Acme", {"Acme.com"});
  add_transcript("obj-email", std::string("a"), 10, R"([{"email":" Ann@ACME.com ","name":"Ann"}])");
  add_transcript("obj-name", std::string("b"), 20, R"([{"name":"acme.com"}])");
  add_transcript("plain", std::string("c"), 30, R"(["bob@acme.com", 7])");
  add_transcript("sub", std::string("d"), 40, R"(["x@sub.acme.com"])");
  add_transcript("other", std::string("e"), 50, R"(["x@notacme.com", "acme.com.evil.org"])");
  add_transcript("broken", std::string("f"), 60, "not json acme.com");
  add_transcript("none", std::string("g"), 70);
  EXPECT_EQ(sorted_ids(gather(ChatScope{.scope_kind = ChatScopeKind::Company, .company_id = 1})),
            (std::vector<std::string>{"transcript-obj-email", "transcript-obj-name", "transcript-plain"}));
}

TEST_F(KeywordCandidatesTest, PersonTranscriptsByTeamAddressOrName) {
  add_project(10, "Falcon");
  add_person(100, "Al", "al@old.com", std::nullopt, "al@acme.com");
  add_team_member(10, "Al", "AL@acme.com");
  add_transcript("team", std::string("a"), 10, std::nullopt, 10);
  add_transcript("primary", std::string("b"), 20, R"(["al@acme.com"])");
  add_transcript("secondary", std::string("c"), 30, R"([{"email":"AL@OLD.COM"}])");
  // kept as it is: a participant key that merely contains the name matches
  add_transcript("name-inside", std::string("d"), 40, R"(["alice@corp.com"])");
  add_transcript("other", std::string("e"), 50, R"(["bob@corp.com"])");
  EXPECT_EQ(sorted_ids(gather(ChatScope{.scope_kind = ChatScopeKind::Person, .person_id = 100})),
            (std::vector<std::string>{"transcript-name-inside", "transcript-primary", "transcript-secondary",
                                      "transcript-team"}));
}

TEST_F(KeywordCandidatesTest, PickedTranscriptsHaveNoRowLimitButKindWideQueriesStopAt120) {
  std::vector<std::string> picked;
  for (int i = 0; i < 121; ++i) {
    add_transcript("d" + std::to_string(i), std::string("text"), i + 1);
    picked.push_back("d" + std::to_string(i));
  }
  const auto all = gather(ChatScope{.scope_kind = ChatScopeKind::Transcript, .transcript_doc_ids = picked});
  EXPECT_EQ(all.size(), 121u);
  EXPECT_EQ(all.front().chunk_id, "transcript-d120");
  const auto workspace = gather(ChatScope{.scope_kind = ChatScopeKind::Workspace});
  EXPECT_EQ(workspace.size(), 120u);
  EXPECT_EQ(workspace.back().chunk_id, "transcript-d1");
  EXPECT_TRUE(
      gather(ChatScope{.scope_kind = ChatScopeKind::Transcript, .transcript_doc_ids = std::vector<std::string>{}})
          .empty());
}

TEST_F(KeywordCandidatesTest, AllProjectsTranscriptsOfLiveProjectsOnly) {
  add_project(1, "Live");
  add_project(2, "Gone", std::nullopt, "ARCHIVED");
  add_transcript("own", std::string("a"), 10, std::nullopt, 1);
  add_transcript("tagged", std::string("b"), 20);
  tag_transcript("tagged", 1);
  add_transcript("archived", std::string("c"), 30, std::nullopt, 2);
  add_transcript("loose", std::string("d"), 40);
  EXPECT_EQ(sorted_ids(gather(ChatScope{.scope_kind = ChatScopeKind::AllProjects})),
            (std::vector<std::string>{"transcript-own", "transcript-tagged"}));
}

TEST_F(KeywordCandidatesTest, AFailedQueryEndsTheGathering) {
  add_mail(1, 1000);
  exec("ALTER TABLE attachments RENAME TO attachments_gone");
  EXPECT_FALSE(fetch_keyword_candidates_with_scope_ids(store(), ChatScope{}, ScopeIds{{"1"}, {"5"}}));
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
