// The local hash encoder: tokenizer, hashed slots and signs, normalisation.
#include "parvix/pipelines/local_dense.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "parvix/core/text_hash.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::local_dense {

namespace unicode = core::unicode;

const std::unordered_set<std::string_view>& stopwords() {
  static const std::unordered_set<std::string_view> words = [] {
    std::unordered_set<std::string_view> s(40);
    for (std::string_view w : {"a",    "an",   "and",  "are",  "as",    "at",   "be",   "been", "by",  "for",
                               "from", "has",  "have", "he",   "i",     "in",   "is",   "it",   "its", "me",
                               "my",   "of",   "on",   "or",   "our",   "she",  "that", "the",  "their", "them",
                               "they", "this", "to",   "us",   "was",   "we",   "were", "with", "you", "your"})
      s.insert(w);
    return s;
  }();
  return words;
}

std::size_t clamp_dim(std::size_t dim) { return std::clamp(dim, kMinDim, kMaxDim); }

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::string piece;
  auto finish = [&] {
    // Pieces hold only letters and numbers, so there is no white space to trim.
    if (piece.size() > 1 && !stopwords().contains(piece)) tokens.push_back(piece);
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (!unicode::is_alphanumeric(c)) {
      finish();
      continue;
    }
    if (c >= U'A' && c <= U'Z') piece += static_cast<char>(c - U'A' + U'a');
    else piece.append(text.substr(start, pos - start));
  }
  finish();
  return tokens;
}

std::uint64_t hash_to_index(std::string_view token, std::uint64_t buckets) {
  const std::uint64_t h = core::text_hash(token);
  return buckets == 0 ? h : h % buckets;
}

std::string local_dense_model_id(std::size_t dim) { return fmt::format("{}-{}", kModelPrefix, clamp_dim(dim)); }

std::vector<float> embed_text(std::string_view text, std::size_t dim) {
  const std::size_t slots = clamp_dim(dim);
  std::vector<float> v(slots, 0.0f);
  const auto tokens = tokenize(text);
  if (tokens.empty()) return v;

  std::map<std::string, float> tf;
  for (const auto& t : tokens) tf[t] += 1.0f;
  for (const auto& [token, count] : tf) {
    const auto slot = static_cast<std::size_t>(hash_to_index(token, slots));
    const bool positive = hash_to_index(token + "#sign", 2) == 1;
    const float weight = 1.0f + std::log(count);
    v[slot] += positive ? weight : -weight;
  }

  double sum = 0.0;
  for (float x : v) sum += static_cast<double>(x) * static_cast<double>(x);
  if (sum > DBL_EPSILON) {
    const auto norm = static_cast<float>(std::sqrt(sum));
    for (float& x : v) x /= norm;
  }
  return v;
}

}  // namespace parvix::pipelines::local_dense
