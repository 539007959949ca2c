#pragma once
// The local hash encoder: a text becomes a fixed-length unit vector without a
// model, by folding its words into slots with a hashed slot and sign and a
// logarithmic term weight. Same text and dimension, same vector, everywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace parvix::pipelines::local_dense {

inline constexpr std::string_view kModelPrefix = "local-hash-bow-v1";
inline constexpr std::size_t kMinDim = 64;
inline constexpr std::size_t kMaxDim = 4096;

// The 40 English words the tokenizer drops.
const std::unordered_set<std::string_view>& stopwords();

// The requested slot count clamped to 64..4096.
std::size_t clamp_dim(std::size_t dim);

// The encoder's tokens in text order: pieces between characters that are
// neither letters nor numbers, A-Z lower-cased, one-byte pieces and stop words dropped.
std::vector<std::string> tokenize(std::string_view text);

// The token's text hash reduced modulo `buckets`; the full hash for 0 buckets.
std::uint64_t hash_to_index(std::string_view token, std::uint64_t buckets);

// "local-hash-bow-v1-<clamped dim>".
std::string local_dense_model_id(std::size_t dim);

// The unit vector of clamp_dim(dim) floats; all zero when the text has no tokens.
std::vector<float> embed_text(std::string_view text, std::size_t dim);

}  // namespace parvix::pipelines::local_dense
