#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

class ChunkMatchesTest : public test::ChatRetrievalStoreTest {
 protected:
  void add_chunk(std::string kind, std::string entity_id, int idx, const store::Blob& blob, std::int64_t dim) {
    exec(
        "INSERT INTO content_chunk_vectors (entity_kind, entity_id, chunk_idx, doc_hash, chunk_text, embedding, dim) "
        "VALUES (?, ?, ?, 'h', 'chunk', ?, ?)",
        kind, entity_id, idx, blob, dim);
  }
  void add_chunk(std::string kind, std::string entity_id, int idx, const std::vector<float>& v) {
    add_chunk(std::move(kind), std::move(entity_id), idx, store::encode_embedding(v),
              static_cast<std::int64_t>(v.size()));
  }
  static std::vector<float> at_cosine(double c) { return {float(c), float(std::sqrt(1 - c * c))}; }
};

TEST_F(ChunkMatchesTest, BestChunkPerEntityWinsOnlyWhenStrictlyCloser) {
  const std::vector<float> query{1, 0};
  add_chunk("email", "1", 0, at_cosine(0.41));
  add_chunk("email", "1", 1, at_cosine(0.73));
  add_chunk("email", "2", 0, std::vector<float>{0.5f, 0.8660254f});
  add_chunk("email", "2", 1, std::vector<float>{0.5f, -0.8660254f});  // the same cosine: the first stays
  add_chunk("email", "3", 0, std::vector<float>{0, 0});               // zero vector: similarity 0, still entered
  add_chunk("email", "4", 0, std::vector<float>{1, 0, 0});            // another dimension
  add_chunk("document", "1", 0, at_cosine(0.99));                     // another kind
  add_chunk("email", "9", 0, at_cosine(0.99));                        // not asked for

  const auto best = best_chunk_matches(store(), "email", {"1", "2", "3", "4"}, query);
  ASSERT_EQ(best.size(), 3u);
  EXPECT_NEAR(best.at("1").similarity, 0.73, 1e-6);
  EXPECT_EQ(best.at("1").vector, at_cosine(0.73));
  EXPECT_NEAR(best.at("2").similarity, 0.5, 1e-6);
  EXPECT_GT(best.at("2").vector[1], 0);
  EXPECT_EQ(best.at("3").similarity, 0);

  EXPECT_TRUE(best_chunk_matches(store(), "email", {}, query).empty());
  EXPECT_TRUE(best_chunk_matches(store(), "email", {"1"}, {}).empty());
}

TEST_F(ChunkMatchesTest, BlobsShorterThanTheirDimensionAreSkippedLongerOnesDecoded) {
  std::vector<float> v(384, 0.0f);
  v[0] = 1;
  auto exact = store::encode_embedding(v);
  auto short_blob = store::Blob(exact.begin(), exact.end() - 4);  // 1532 bytes
  auto long_blob = exact;
  long_blob.insert(long_blob.end(), {1, 2, 3, 4});  // 1540 bytes
  add_chunk("email", "short", 0, short_blob, 384);
  add_chunk("email", "long", 0, long_blob, 384);
  add_chunk("email", "zero-dim", 0, exact, 0);

  const auto best = best_chunk_matches(store(), "email", {"short", "long", "zero-dim"}, v);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best.at("long").vector, v);
  EXPECT_NEAR(best.at("long").similarity, 1.0, 1e-9);
}

TEST_F(ChunkMatchesTest, AtMost2000IdsInBatchesOf500) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2300; ++i) ids.push_back(std::to_string(i));
  add_chunk("email", "1999", 0, at_cosine(0.5));
  add_chunk("email", "2000", 0, at_cosine(0.5));  // past the first 2000
  trace_statements();
  const auto best = best_chunk_matches(store(), "email", ids, {1, 0});
  const auto queries = statements_with("FROM content_chunk_vectors");
  ASSERT_EQ(queries.size(), 4u);
  for (const auto& q : queries) EXPECT_EQ(std::count(q.begin(), q.end(), '?'), 502) << q.substr(0, 80);
  EXPECT_EQ(best.size(), 1u);
  EXPECT_TRUE(best.contains("1999"));
}

TEST(EmbedCache, KeyedByTextAndDimensionEvictedInInsertionOrder) {
  std::atomic<int> encoded{0};
  EmbedCache cache(
      [&](std::string_view text, std::size_t dim) {
        ++encoded;
        return local_dense::embed_text(text, dim);
      },
      EmbedCache::kCapacity);

  const auto a = cache.get_or_embed("pricing review", 384);
  const auto b = cache.get_or_embed("pricing review", 384);
  EXPECT_EQ(a, b) << "a hit hands out the same shared vector";
  EXPECT_EQ(encoded.load(), 1);
  EXPECT_EQ(*a, local_dense::embed_text("pricing review", 384));
  cache.get_or_embed("pricing review", 512);
  EXPECT_EQ(encoded.load(), 2);
  EXPECT_EQ(cache.size(), 2u);

  // Reads do not refresh an entry: the first inserted goes first.
  for (int i = 0; i < 4094; ++i) {
    cache.get_or_embed("pricing review", 384);
    cache.get_or_embed("text " + std::to_string(i), 64);
  }
  EXPECT_EQ(cache.size(), 4096u);
  EXPECT_TRUE(cache.contains("pricing review", 384));
  cache.get_or_embed("one more", 64);  // the 4097th insertion
  EXPECT_EQ(cache.size(), 4096u);
  EXPECT_FALSE(cache.contains("pricing review", 384));
  EXPECT_TRUE(cache.contains("pricing review", 512));
  EXPECT_EQ(*a, local_dense::embed_text("pricing review", 384)) << "an evicted vector lives on with its holder";

  // The process-wide cache encodes with the local hash encoder.
  EXPECT_EQ(*cached_embed_text("cache check text", 128), local_dense::embed_text("cache check text", 128));
  EXPECT_TRUE(EMBED_CACHE().contains("cache check text", 128));
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
