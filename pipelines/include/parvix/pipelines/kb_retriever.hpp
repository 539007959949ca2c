#pragma once
// Finds the knowledge-folder excerpts most relevant to a text: a BM25 keyword
// channel and a nearest-neighbour channel over the user's chunks, fused by
// reciprocal rank. Never fails towards its caller: errors give fewer hits.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::kb {

inline constexpr std::size_t kChannelCandidates = 30;
inline constexpr double kRrfConstant = 60.0;

struct RetrievedChunk {
  std::string path;
  std::string content;
  std::int64_t chunk_id = 0;
  std::int64_t chunk_idx = 0;
  double score = 0.0;

  bool operator==(const RetrievedChunk&) const = default;
};

// Best first, at most `top_k`; only chunks of files of source "user".
std::vector<RetrievedChunk> retrieve(const store::ValidatedStore& store, std::string_view query, std::uint32_t top_k);

// Words of letters, digits and "_" of at least 2 bytes, each quoted, joined by " OR ".
std::string sanitize_fts_query(std::string_view text);

// 1 / (rank + 60) per appearance, summed per id; best first. Ids of equal score
// keep the order of their first appearance (keyword list first).
std::vector<std::pair<std::int64_t, double>> fuse_rrf(const std::vector<std::int64_t>& bm25,
                                                      const std::vector<std::int64_t>& dense);

}  // namespace parvix::pipelines::kb
