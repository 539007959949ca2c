// Passage vectors: chunk layout of a long transcript and rebuilds on a model change.
#include <gtest/gtest.h>

#include "embedding_fixture.hpp"
#include "parvix/pipelines/content_chunks.hpp"

namespace parvix::pipelines {
namespace {

using content_chunks::HashEmbedder;
using content_chunks::store_content_chunk_vectors_best_effort;

class ContentChunkRebuildTest : public test::EmbeddingStoreTest {
 protected:
  std::int64_t rows(std::string_view model) {
    return scalar<std::int64_t>("SELECT COUNT(*) FROM content_chunk_vectors WHERE embed_model = ?", std::string(model))
        .value_or(-1);
  }
};

TEST_F(ContentChunkRebuildTest, TranscriptChunksOverlapAndAreRebuiltForAnotherEncoder) {
  std::string text;
  for (int i = 0; text.size() < 7000; ++i) text += "word" + std::to_string(i % 10) + " ";
  text.resize(7000);
  store_content_chunk_vectors_best_effort(store(), "document", "t1", text, HashEmbedder{384});
  ASSERT_GE(rows("local-hash-bow-v1-384"), 4);
  EXPECT_LE(scalar<std::int64_t>("SELECT MAX(LENGTH(chunk_text)) FROM content_chunk_vectors").value_or(0), 1800);
  EXPECT_EQ(scalar<std::int64_t>("SELECT MIN(dim) FROM content_chunk_vectors"), 384);
  const auto first_written = scalar<std::int64_t>("SELECT MAX(updated_at) FROM content_chunk_vectors");

  // Same text, same encoder: nothing is rewritten.
  clock_.advance(std::chrono::seconds(60));
  store_content_chunk_vectors_best_effort(store(), "document", "t1", text, HashEmbedder{384});
  EXPECT_EQ(scalar<std::int64_t>("SELECT MAX(updated_at) FROM content_chunk_vectors"), first_written);

  // Same text at another dimension: every row is rebuilt with the new vectors.
  store_content_chunk_vectors_best_effort(store(), "document", "t1", text, HashEmbedder{768});
  EXPECT_EQ(rows("local-hash-bow-v1-384"), 0);
  EXPECT_GE(rows("local-hash-bow-v1-768"), 4);
  EXPECT_EQ(scalar<std::int64_t>("SELECT MIN(dim) FROM content_chunk_vectors"), 768);
}

}  // namespace
}  // namespace parvix::pipelines
