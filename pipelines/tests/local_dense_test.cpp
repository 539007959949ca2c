// The local hash encoder: slots, signs, weights, tokens, clamps and model ids.
#include "parvix/pipelines/local_dense.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "parvix/core/text_hash.hpp"

namespace parvix::pipelines::local_dense {
namespace {

using Tokens = std::vector<std::string>;

bool all_zero(const std::vector<float>& v) {
  for (float x : v)
    if (x != 0.0f) return false;
  return true;
}

TEST(LocalDense, TextHashIsSipHash13OverTextAndFf) {
  EXPECT_EQ(core::text_hash_hex("abc"), "ef09e0f4895a251d");
}

TEST(LocalDense, SlotsAndSignsOfKnownTokens) {
  EXPECT_EQ(hash_to_index("cat", 384), 34u);
  EXPECT_EQ(hash_to_index("cat", 64), 34u);
  EXPECT_EQ(hash_to_index("cat#sign", 2), 1u);
  EXPECT_EQ(hash_to_index("hat", 384), 272u);
  EXPECT_EQ(hash_to_index("hat", 64), 16u);
  EXPECT_EQ(hash_to_index("hat#sign", 2), 0u);
  EXPECT_EQ(hash_to_index("abc", 0), core::text_hash("abc"));
}

TEST(LocalDense, WorkedVectorWithLogWeight) {
  const auto v = embed_text("cat hat cat", 64);
  ASSERT_EQ(v.size(), 64u);
  EXPECT_NEAR(v[34], 0.861037f, 1e-6);
  EXPECT_NEAR(v[16], -0.508542f, 1e-6);
  for (std::size_t i = 0; i < v.size(); ++i)
    if (i != 34 && i != 16) EXPECT_EQ(v[i], 0.0f) << i;

  // Three occurrences weigh 1 + ln 3 against a single word's 1.
  const auto w = embed_text("cat cat cat hat", 64);
  EXPECT_NEAR(w[34] / -w[16], 1.0f + std::log(3.0f), 1e-5);
}

TEST(LocalDense, Tokenizer) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {"Don't e-mail deal_id Q3 2024", {"don", "mail", "deal", "id", "q3", "2024"}},
      {"ÉTÉ", {"ÉtÉ"}},
      {"Über über", {"Über", "über"}},
      {"THE The the cat", {"cat"}},
      {"é x 7", {"é"}},
      {"日本語 テキスト🙂ok", {"日本語", "テキスト", "ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

TEST(LocalDense, NoTokensGiveTheZeroVectorOfTheClampedLength) {
  for (std::string text : {"", "!!! ... ---", "a b c 1 2", "the and of your THEIR"}) {
    const auto v = embed_text(text, 384);
    EXPECT_EQ(v.size(), 384u) << text;
    EXPECT_TRUE(all_zero(v)) << text;
  }
}

TEST(LocalDense, DimensionClampAndModelIds) {
  struct Case {
    std::size_t dim;
    std::size_t len;
    std::string id;
  };
  for (const auto& c : std::vector<Case>{{0, 64, "local-hash-bow-v1-64"},
                                         {1, 64, "local-hash-bow-v1-64"},
                                         {10, 64, "local-hash-bow-v1-64"},
                                         {384, 384, "local-hash-bow-v1-384"},
                                         {100000, 4096, "local-hash-bow-v1-4096"}}) {
    EXPECT_EQ(embed_text("deal review", c.dim).size(), c.len) << c.dim;
    EXPECT_EQ(local_dense_model_id(c.dim), c.id) << c.dim;
  }
}

TEST(LocalDense, NonZeroVectorsHaveUnitLength) {
  for (std::string text : {"pricing review next week with procurement", "Renewal risk: budget frozen until Q3"}) {
    double sum = 0;
    for (float x : embed_text(text, 512)) sum += double(x) * x;
    EXPECT_NEAR(sum, 1.0, 1e-5) << text;
  }
}

}  // namespace
}  // namespace parvix::pipelines::local_dense
