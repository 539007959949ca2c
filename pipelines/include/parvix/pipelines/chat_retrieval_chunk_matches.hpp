#pragma once
// The best-matching stored chunk of long mails and documents, and the cache of
// local hash-encoder vectors that the keyword scorer compares on every question.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// The cosine of two vectors of equal length, summed in 64-bit floats; 0 when
// either is all zeros.
double cosine_similarity(const std::vector<float>& a, const std::vector<float>& b);

struct ChunkMatch {
  double similarity = 0;      // cosine of the chunk and the query vector
  std::vector<float> vector;  // the chunk's vector
};

// Entity ids considered per call, and ids per statement.
inline constexpr std::size_t kChunkMatchMaxIds = 2000;
inline constexpr std::size_t kChunkMatchBatch = 500;

// For each of the first 2000 entity ids ("email" or "document" kind) that has
// stored chunk vectors of the query's dimension, the chunk closest to the query
// (the first on ties). Never fails: a failed batch, a short blob or a vector of
// another length is left out. With the query's model label, chunks made by
// another model are left out too.
std::unordered_map<std::string, ChunkMatch> best_chunk_matches(const store::ValidatedStore& store,
                                                               std::string_view entity_kind,
                                                               const std::vector<std::string>& entity_ids,
                                                               const std::vector<float>& query,
                                                               const std::optional<std::string>& query_model = {});

// Vectors of texts by (text hash, requested dimension), evicted in insertion
// order beyond the capacity. Encoding runs outside the lock.
class EmbedCache {
 public:
  using Vector = std::shared_ptr<const std::vector<float>>;
  using Encoder = std::function<std::vector<float>(std::string_view text, std::size_t dim)>;

  static constexpr std::size_t kCapacity = 4096;

  explicit EmbedCache(Encoder encoder, std::size_t capacity = kCapacity);

  Vector get_or_embed(std::string_view text, std::size_t dim);
  std::size_t size() const;
  bool contains(std::string_view text, std::size_t dim) const;

 private:
  using Key = std::pair<std::uint64_t, std::size_t>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept { return k.first ^ (k.second * 0x9E3779B97F4A7C15ULL); }
  };

  Encoder encoder_;
  std::size_t capacity_;
  mutable std::mutex mu_;
  bool unusable_ = false;  // a failure under the lock: from then on every call encodes directly
  std::unordered_map<Key, Vector, KeyHash> entries_;
  std::deque<Key> order_;
};

// The process-wide cache of local hash-encoder vectors.
EmbedCache& EMBED_CACHE();

// What the local hash encoder gives for (text, dim), through EMBED_CACHE.
EmbedCache::Vector cached_embed_text(std::string_view text, std::size_t dim);

}  // namespace parvix::pipelines::chat::retrieval
