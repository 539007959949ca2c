#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_kb.hpp"
#include "parvix/pipelines/chat_retrieval_tokens.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/store/vectors.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::CandidateChunk;
using types::ChatChunk;
using types::ChatCitation;

std::vector<float> hashed(std::string_view text) { return local_dense::embed_text(text, 384); }

class KbCandidatesTest : public test::ChatRetrievalStoreTest {
 protected:
  void SetUp() override {
    ChatRetrievalStoreTest::SetUp();
    ASSERT_TRUE(store::kb::schema::ensure_schema(*store().pool(), 384));
  }
  std::int64_t add_file(std::string path, std::string source, std::int64_t indexed_at = 500) {
    exec(
        "INSERT INTO kb_files (path, sha256, size_bytes, mtime, indexed_at, source) VALUES (?, 'sha', 1, 0, ?, ?)",
        path, indexed_at, source);
    return query_int("SELECT id FROM kb_files WHERE path = ?", path);
  }
  std::int64_t add_chunk(std::int64_t file_id, std::string content) {
    const auto idx = query_int("SELECT COUNT(*) FROM kb_chunks WHERE file_id = ?", file_id);
    exec("INSERT INTO kb_chunks (file_id, chunk_idx, content, char_start, char_end) VALUES (?, ?, ?, 0, 1)", file_id,
         idx, content);
    const auto id = query_int("SELECT MAX(id) FROM kb_chunks");
    exec("INSERT INTO kb_chunks_vec_384 (id, embedding) VALUES (?, ?)", id, store::encode_embedding(hashed(content)));
    return id;
  }
  std::int64_t query_int(std::string_view sql, const auto&... args) {
    auto conn = store().acquire();
    EXPECT_TRUE(conn);
    auto v = (*conn)->query_one<std::int64_t>(sql, args...);
    EXPECT_TRUE(v) << v.error().text();
    return v ? *v : -1;
  }
  void set_index_model(std::optional<std::string> model) {
    ASSERT_TRUE(store::update_settings(store(), [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
      s.knowledge_base.active_embedding_dim = 384;
      s.knowledge_base.active_embedding_model = model;
      return {};
    }));
  }
};

TEST_F(KbCandidatesTest, CandidatesCarryTheFileStemVectorAndIndexTime) {
  const auto guide = add_file("/kb/pricing/pricing-guide.pdf", "user", 1234);
  const auto dir = add_file("/kb/loose/", "user");
  const auto c1 = add_chunk(guide, "Enterprise pricing tiers and discounts");
  const auto c2 = add_chunk(dir, "Loose notes on pricing");

  auto got = fetch_user_kb_candidates(store(), hashed("pricing tiers"), 3);
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.chunk_id < b.chunk_id; });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].chunk_id, "kb-" + std::to_string(c1));
  EXPECT_EQ(got[0].source_type, "kb");
  EXPECT_EQ(got[0].source_id, "pricing-guide");
  EXPECT_EQ(got[0].title, "pricing-guide");
  EXPECT_EQ(got[0].text, "Enterprise pricing tiers and discounts");
  EXPECT_EQ(got[0].embedding, hashed("Enterprise pricing tiers and discounts"));
  EXPECT_EQ(got[0].created_at, 1234);
  EXPECT_EQ(got[1].chunk_id, "kb-" + std::to_string(c2));
  EXPECT_EQ(got[1].source_id, "/kb/loose/");
  EXPECT_EQ(got[1].title, std::nullopt);
}

TEST_F(KbCandidatesTest, NeighbourCountIsFourTimesTheLimitAtLeastTwenty) {
  const auto file = add_file("/kb/notes.md", "user");
  for (int i = 0; i < 45; ++i) add_chunk(file, "note number " + std::to_string(i) + " on pricing");
  const auto q = hashed("pricing note");
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 3).size(), 20u);
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 10).size(), 40u);
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 0).size(), 20u);
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 5000).size(), 45u);  // capped at what the vector table answers
}

TEST_F(KbCandidatesTest, EachCorpusKeepsOnlyItsOwnFiles) {
  const auto help = add_file("/help/export.md", "product_help");
  const auto mine = add_file("/kb/renewals.md", "user");
  const auto h = add_chunk(help, "How to export a deal report as CSV");
  add_chunk(mine, "Renewal playbook");

  auto user = fetch_user_kb_candidates(store(), hashed("export deal report csv"), 3);
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].source_id, "renewals");

  auto product = fetch_kb_corpus_candidates(store(), hashed("export deal report csv"), "product_help", "ph-",
                                            "product_help", 3);
  ASSERT_EQ(product.size(), 1u);
  EXPECT_EQ(product[0].chunk_id, "ph-" + std::to_string(h));
  EXPECT_EQ(product[0].source_type, "product_help");
}

TEST_F(KbCandidatesTest, NoVectorNoTableOrAnotherModelGivesNone) {
  add_chunk(add_file("/kb/a.md", "user"), "Renewal terms");
  trace_statements();
  EXPECT_TRUE(fetch_user_kb_candidates(store(), {}, 5).empty());
  EXPECT_TRUE(statements().empty());

  EXPECT_TRUE(fetch_user_kb_candidates(store(), local_dense::embed_text("renewal", 768), 5).empty());

  set_index_model("local-hash-bow-v1-384");
  const auto q = hashed("renewal");
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 5).size(), 1u);
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 5, std::string("local-hash-bow-v1-384")).size(), 1u);
  EXPECT_TRUE(fetch_user_kb_candidates(store(), q, 5, std::string("BAAI/bge-small-en-v1.5")).empty());
  set_index_model(std::nullopt);
  EXPECT_EQ(fetch_user_kb_candidates(store(), q, 5, std::string("BAAI/bge-small-en-v1.5")).size(), 1u);
}

TEST(KbIntent, ProductHelpQuestions) {
  struct Case {
    std::string_view question;
    bool intent;
  };
  for (const Case& c : {Case{"how do I export this", true}, Case{"Can PARVIX sync my calendar?", true},
                        Case{"Does the app support dark mode", true}, Case{"Is there a setting for reminders?", true},
                        Case{"Where can I find archived deals", true},
                        Case{"What did the customer say about pricing?", false},
                        Case{"Show how Globex reacted", false}})
    EXPECT_EQ(question_has_product_help_intent(c.question), c.intent) << c.question;
}

TEST(KbTokens, DistinctiveQuestionTokens) {
  EXPECT_EQ(distinctive_question_tokens("show me the risks on the Globex deal"), std::set<std::string>{"globex"});
  EXPECT_TRUE(distinctive_question_tokens("When is the renewal date?").empty());
  EXPECT_TRUE(title_matches_distinctive_tokens("Globex notes", {"globex"}));
  EXPECT_FALSE(title_matches_distinctive_tokens("Globex notes", {}));
  EXPECT_FALSE(title_matches_distinctive_tokens("Initech notes", {"globex"}));
}

ChatChunk chunk(std::string id, std::string type, double score, std::string text,
                std::optional<std::string> title = std::nullopt) {
  return ChatChunk{.chunk_id = std::move(id), .source_type = std::move(type), .text = std::move(text),
                   .title = std::move(title), .score = score};
}

std::vector<std::string> ids(const std::vector<ChatChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.chunk_id);
  return out;
}

class KbGuardTest : public ::testing::Test {
 protected:
  const std::vector<ChatChunk> ranked = {
      chunk("email-1", "email", 0.2, "We agreed the renewal date"),
      chunk("kb-1", "kb", 0.5, "Onboarding checklist for new customer admins", "onboarding-checklist"),
      chunk("kb-2", "kb", 0.85, "Enterprise discount rules"),
      chunk("ph-1", "product_help", 0.1, "How to set reminders"),
      chunk("kb-3", "kb", 0.5, "Notes from the GLOBEX kickoff"),
      chunk("kb-4", "kb", 0.4, "Unrelated text", "globex-account-plan"),
  };
  std::vector<std::string> guarded(std::string_view question, bool structured = true) {
    auto chunks = ranked;
    apply_user_kb_citation_guard(question, chunks, structured);
    return ids(chunks);
  }
  const std::vector<std::string> all = {"email-1", "kb-1", "kb-2", "ph-1", "kb-3", "kb-4"};
};

TEST_F(KbGuardTest, DropsUnconnectedKbChunksOfAGroundedQuestion) {
  parvix::testing::LogCapture log;
  EXPECT_EQ(guarded("When is the Globex renewal date?"),
            (std::vector<std::string>{"email-1", "kb-2", "ph-1", "kb-3", "kb-4"}));
  EXPECT_TRUE(log.contains(spdlog::level::info,
                           "User-KB citation guard: dropped KB chunks with no connection to a "
                           "structured-context-grounded question"));
  EXPECT_TRUE(log.contains("dropped=1"));

  // Only generic words: every kb chunk below 0.8 goes.
  EXPECT_EQ(guarded("When is the renewal date?"), (std::vector<std::string>{"email-1", "kb-2", "ph-1"}));
}

TEST_F(KbGuardTest, LeavesChunksAloneWhenTheQuestionAsksForKbMaterialOrNothingGroundsIt) {
  for (std::string_view q : {"What does our playbook say about the Globex renewal date?",
                             "Is there a battle card for the Globex renewal?",
                             "What should I say to Globex about the renewal date?", "How to handle the renewal"})
    EXPECT_EQ(guarded(q), all) << q;
  EXPECT_EQ(guarded("When is the Globex renewal date?", false), all);
}

TEST_F(KbGuardTest, SwitchTurnsGuardAndCollapseOffOnlyForZero) {
  const std::vector<ChatCitation> citations = {
      {.chunk_id = "kb-1", .source_type = "kb", .source_id = "pricing-guide"},
      {.chunk_id = "email-1", .source_type = "email", .source_id = "1"},
      {.chunk_id = "kb-2", .source_type = "kb", .source_id = "pricing-guide"},
      {.chunk_id = "kb-9", .source_type = "kb", .source_id = "security"},
      {.chunk_id = "email-2", .source_type = "email", .source_id = "1"},
      {.chunk_id = "ph-1", .source_type = "product_help", .source_id = "pricing-guide"},
      {.chunk_id = "kb-3", .source_type = "kb", .source_id = "pricing-guide"},
      {.chunk_id = "ph-2", .source_type = "product_help", .source_id = "pricing-guide"},
  };
  auto chunk_ids = [](const std::vector<ChatCitation>& cs) {
    std::vector<std::string> out;
    for (const auto& c : cs) out.push_back(c.chunk_id);
    return out;
  };
  const std::vector<std::string> collapsed = {"kb-1", "email-1", "kb-9", "email-2", "ph-1"};
  EXPECT_EQ(chunk_ids(collapse_kb_file_citations(citations)), collapsed);

  parvix::testing::ScopedEnv env;
  env.set("PARVIX_CHAT_KB_CITATION_GUARD", " 0 ");
  EXPECT_EQ(chunk_ids(collapse_kb_file_citations(citations)), chunk_ids(citations));
  EXPECT_EQ(guarded("When is the Globex renewal date?"), all);

  env.set("PARVIX_CHAT_KB_CITATION_GUARD", "false");
  EXPECT_EQ(chunk_ids(collapse_kb_file_citations(citations)), collapsed);
  EXPECT_EQ(guarded("When is the Globex renewal date?").size(), 5u);
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
