#include "parvix/core/knowledge_base.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using json::from_text;

TEST(KnowledgeBase, DefaultsAndEmptyObject) {
  auto kb = from_text<KnowledgeBaseConfig>("{}");
  ASSERT_TRUE(kb);
  EXPECT_EQ(*kb, KnowledgeBaseConfig{});
  EXPECT_EQ(kb->top_k, 6u);
  EXPECT_EQ(kb->max_block_chars, 6000u);
  EXPECT_FALSE(kb->enabled);
  EXPECT_EQ(json::to_compact(*kb),
            R"({"enabled":false,"folders":[],"include_globs":[],"exclude_globs":[],"top_k":6,)"
            R"("max_block_chars":6000,"last_indexed_at":null,"last_indexed_files":0,"last_indexed_chunks":0,)"
            R"("active_embedding_dim":null,"active_embedding_model":null})");
}

TEST(KnowledgeBase, IntegerFields) {
  for (const char* bad : {R"({"top_k":-1})", R"({"top_k":2.5})", R"({"max_block_chars":4294967296})",
                          R"({"top_k":null})", R"({"enabled":"true"})", R"({"top_k":1,"top_k":2})"})
    EXPECT_FALSE(from_text<KnowledgeBaseConfig>(bad)) << bad;
  EXPECT_EQ(from_text<KnowledgeBaseConfig>(R"({"last_indexed_at":-5})")->last_indexed_at, -5);

  auto zero = from_text<KnowledgeBaseConfig>(R"({"top_k":0})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->top_k, 0u);
  EXPECT_EQ(zero->effective_top_k(), 1u);
  EXPECT_NE(json::to_compact(*zero).find(R"("top_k":0,)"), std::string::npos);
}

TEST(KnowledgeBase, PathFragmentsArePlainSubstrings) {
  KnowledgeBaseConfig kb;
  EXPECT_TRUE(kb.admits_path("/docs/a.md"));
  kb.include_globs = {"*.md", "/docs/"};
  kb.exclude_globs = {"/docs/private"};
  EXPECT_TRUE(kb.admits_path("/docs/a.txt"));
  EXPECT_FALSE(kb.admits_path("/other/a.md"));  // no wildcard matching
  EXPECT_TRUE(kb.admits_path("/other/*.md"));
  EXPECT_FALSE(kb.admits_path("/docs/private/a.txt"));  // exclusion first
}

TEST(KnowledgeBase, ReferenceSources) {
  auto builtin = domain::default_reference_sources();
  ASSERT_EQ(builtin.size(), 1u);
  EXPECT_EQ(json::to_compact(builtin[0]),
            R"({"source_id":"global","label":"Global Reference Library","enabled":true,"tags":["default"],)"
            R"("freshness_sla_hours":168,"refreshed_at":null,"updated_at":null})");

  auto minimal = from_text<ReferenceSourceConfig>(R"({"label":"L","source_id":"s"})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->enabled);
  EXPECT_TRUE(minimal->tags.empty());
  EXPECT_EQ(minimal->freshness_sla_hours, 168u);
  EXPECT_FALSE(minimal->refreshed_at);
  EXPECT_FALSE(minimal->updated_at);

  for (const char* missing : {R"({"label":"L"})", "{}"}) {
    auto r = from_text<ReferenceSourceConfig>(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "missing field `source_id`");
  }
}

TEST(KnowledgeBase, StarterKitState) {
  auto s = from_text<StarterKitState>(R"({"kit_versions":{"sales":"3"}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kit_versions.at("sales"), "3");
  EXPECT_TRUE(s->governance_versions.empty() && s->project_prompts.empty() && s->prompt_rules.empty() &&
              s->reference_sources.empty() && s->reference_documents.empty());
  EXPECT_EQ(json::to_compact(StarterKitState{}),
            R"({"kit_versions":{},"governance_versions":{},"project_prompts":{},"prompt_rules":{},)"
            R"("reference_sources":{},"reference_documents":{}})");

  auto asset = from_text<StarterKitState>(
      R"({"reference_documents":{"global/a.pdf":{"fingerprint":"ab","version":"1","updated_at":10}}})");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->reference_documents.at("global/a.pdf"), (StarterKitAssetState{"ab", "1", 10}));

  auto no_time = from_text<StarterKitAssetState>(R"({"fingerprint":"ab","version":"1"})");
  ASSERT_FALSE(no_time);
  EXPECT_EQ(no_time.error().message, "missing field `updated_at`");
  EXPECT_FALSE(from_text<StarterKitState>(R"({"prompt_rules":{"r":{"fingerprint":"ab","version":"1"}}})"));

  // The same asset key twice in stored text: the later state is kept.
  auto twice = from_text<StarterKitState>(
      R"({"prompt_rules":{"r":{"fingerprint":"a","version":"1","updated_at":1},)"
      R"("r":{"fingerprint":"b","version":"2","updated_at":2}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->prompt_rules.at("r").fingerprint, "b");
}

}  // namespace
}  // namespace parvix::core
