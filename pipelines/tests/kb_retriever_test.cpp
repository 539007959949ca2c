// Knowledge-base retrieval and its prompt block.
#include "parvix/pipelines/kb_retriever.hpp"

#include <gtest/gtest.h>

#include "kb_fixture.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/kb_render.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::pipelines::test {
namespace {

using parvix::testing::LogCapture;

TEST(KbQuery, SanitizedKeywordQuery) {
  struct Case {
    std::string_view text;
    std::string_view query;
  };
  for (const Case& c : {Case{"Q3 pricing, a plan?", R"("Q3" OR "pricing" OR "plan")"},
                        Case{"a ! b ?", ""},
                        Case{"deal_id über-é \"quoted\" NEAR(x)", R"("deal_id" OR "über" OR "é" OR "quoted" OR "NEAR")"},
                        Case{"plan plan", R"("plan" OR "plan")"}})
    EXPECT_EQ(kb::sanitize_fts_query(c.text), c.query) << c.text;
}

TEST(KbQuery, ReciprocalRankFusion) {
  const auto fused = kb::fuse_rrf({7, 8}, {7, 9});
  ASSERT_EQ(fused.size(), 3u);
  EXPECT_EQ(fused[0].first, 7);
  EXPECT_DOUBLE_EQ(fused[0].second, 2.0 / 61.0);
  EXPECT_EQ(fused[1].first, 8);  // equal scores keep first appearance, keyword list first
  EXPECT_DOUBLE_EQ(fused[1].second, 1.0 / 62.0);
  EXPECT_DOUBLE_EQ(fused[2].second, 1.0 / 62.0);
  EXPECT_DOUBLE_EQ(kb::fuse_rrf({4}, {})[0].second, 1.0 / 61.0);
}

class KbRetrieverTest : public KbTest {
 protected:
  void SetUp() override {
    KbTest::SetUp();
    use_local_model("hash-384");
    write("pricing/plan.md", "Q3 pricing plan: the enterprise tier renews at list price.");
    write("security.md", "Security review checklist for the vendor questionnaire.");
    write("onboarding.md", "Onboarding steps for new customer admins.");
    run({folder()});
  }
  void set_index(std::optional<std::uint32_t> dim, std::optional<std::string> model) {
    ASSERT_TRUE(store::update_settings(store(), [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
      s.knowledge_base.active_embedding_dim = dim;
      s.knowledge_base.active_embedding_model = model;
      return {};
    }));
  }
};

TEST_F(KbRetrieverTest, BothChannelsFuseAndTheTopChunkScoresTwice) {
  const auto hits = kb::retrieve(store(), "  Q3 pricing plan  ", 6);
  ASSERT_FALSE(hits.empty());
  EXPECT_TRUE(hits[0].path.ends_with("pricing/plan.md"));
  EXPECT_DOUBLE_EQ(hits[0].score, 2.0 / 61.0);
  EXPECT_EQ(hits[0].chunk_idx, 0);
  EXPECT_EQ(hits.size(), 3u);  // the other chunks come from the vector channel
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i].score, hits[i - 1].score);

  EXPECT_EQ(kb::retrieve(store(), "Q3 pricing plan", 1).size(), 1u);
  EXPECT_TRUE(kb::retrieve(store(), " \n ", 6).empty());
  EXPECT_TRUE(kb::retrieve(store(), "pricing", 0).empty());
}

TEST_F(KbRetrieverTest, QuestionSharingNoWordStillGetsVectorHits) {
  const auto hits = kb::retrieve(store(), "zebra xylophone", 6);
  EXPECT_EQ(hits.size(), 3u);
  // Punctuation and single letters give no keyword query, the dense channel still runs.
  EXPECT_EQ(kb::retrieve(store(), "a ? b", 6).size(), 3u);
}

TEST_F(KbRetrieverTest, DenseChannelSkippedForAnotherModelOrDimension) {
  struct Case {
    std::optional<std::uint32_t> dim;
    std::optional<std::string> model;
    std::string log;
  };
  for (const Case& c :
       {Case{384, "other-model",
             "kb: query embedder differs from index embedder; skipping dense channel indexed_with=other-model "
             "querying_with=hash-384"},
        Case{768, "hash-384", "kb: query embedding dim mismatch; skipping dense channel got_dim=384 expected_dim=768"}}) {
    SCOPED_TRACE(c.log);
    set_index(c.dim, c.model);
    LogCapture logs;
    const auto keyword_only = kb::retrieve(store(), "security review", 6);
    EXPECT_TRUE(logs.contains(spdlog::level::debug, c.log));
    ASSERT_EQ(keyword_only.size(), 1u);
    EXPECT_TRUE(keyword_only[0].path.ends_with("security.md"));
    EXPECT_DOUBLE_EQ(keyword_only[0].score, 1.0 / 61.0);
    EXPECT_TRUE(kb::retrieve(store(), "zebra xylophone", 6).empty());
  }
}

TEST_F(KbRetrieverTest, ProductHelpIsNeverReturned) {
  exec("UPDATE kb_files SET source = 'product_help'");
  EXPECT_TRUE(kb::retrieve(store(), "Q3 pricing plan", 6).empty());
  exec("UPDATE kb_files SET source = 'user' WHERE path LIKE '%security.md'");
  const auto hits = kb::retrieve(store(), "Q3 pricing plan", 6);
  ASSERT_EQ(hits.size(), 1u);  // the vector channel's help chunks are filtered out
  EXPECT_TRUE(hits[0].path.ends_with("security.md"));
}

kb::RetrievedChunk chunk(std::string path, std::string content, std::int64_t idx = 0) {
  return kb::RetrievedChunk{std::move(path), std::move(content), 1, idx, 0.1};
}

TEST(KbRender, HeaderNamesAndExcerptLimits) {
  EXPECT_EQ(kb::render_knowledge_base_block({}, 6000), std::nullopt);
  EXPECT_EQ(core::unicode::char_count(kb::kKnowledgeBaseHeader), 74u);

  struct Name {
    std::string path;
    std::string shown;
  };
  for (const Name& n : {Name{"/docs/pricing/plan.md", "pricing/plan.md"}, Name{"plan.md", "plan.md"},
                        Name{"/plan.md", "plan.md"}, Name{"/", "/"}})
    EXPECT_EQ(kb::display_name_for(n.path), n.shown) << n.path;

  auto block = kb::render_knowledge_base_block({chunk("/docs/pricing/plan.md", "Q3 pricing.", 2)}, 6000);
  EXPECT_EQ(*block, std::string(kb::kKnowledgeBaseHeader) + "### [1] pricing/plan.md (chunk 2)\nQ3 pricing.\n\n");

  // Two chunks at 6000: (6000 − 74) / 2 capped at 2000 characters each.
  const std::string long_text(2500, 'x');
  block = kb::render_knowledge_base_block({chunk("/a.md", long_text), chunk("/b.md", "short")}, 6000);
  EXPECT_NE(block->find(std::string(2000, 'x') + "\u2026\n"), std::string::npos);
  EXPECT_EQ(block->find(std::string(2001, 'x')), std::string::npos);
  EXPECT_NE(block->find("### [2] b.md (chunk 0)\nshort"), std::string::npos);

  // 100 chunks: each excerpt limited to 300 characters; entries stop at the budget.
  std::vector<kb::RetrievedChunk> many(100, chunk("/k/n.md", std::string(400, 'y')));
  block = kb::render_knowledge_base_block(many, 6000);
  EXPECT_NE(block->find(std::string(300, 'y') + "\u2026"), std::string::npos);
  EXPECT_EQ(block->find(std::string(301, 'y')), std::string::npos);
  EXPECT_LE(core::unicode::char_count(*block), 6000u);
  EXPECT_NE(block->find("### [18]"), std::string::npos);
  EXPECT_EQ(block->find("### [20]"), std::string::npos);

  // An oversized first entry is still written.
  block = kb::render_knowledge_base_block({chunk("/a.md", std::string(1000, 'z')), chunk("/b.md", "b")}, 100);
  EXPECT_NE(block->find("### [1] a.md"), std::string::npos);
  EXPECT_EQ(block->find("### [2]"), std::string::npos);
}

}  // namespace
}  // namespace parvix::pipelines::test
