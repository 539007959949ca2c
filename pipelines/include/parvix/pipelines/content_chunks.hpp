#pragma once
// Passage vectors of long mails and documents (`content_chunk_vectors`),
// stored beside the whole-document vector and never in its place. Best effort:
// a failure here is logged and never reaches the caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "parvix/ai/provider.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::content_chunks {

inline constexpr std::size_t kMinChars = 6000;
inline constexpr std::size_t kMaxChunks = 256;
inline constexpr std::size_t kMinChunks = 2;

// A model back end and the name of its embedding model.
struct ProviderEmbedder {
  ai::LocalProviderPtr provider;
  std::string model;
};
// The local hash encoder at a dimension.
struct HashEmbedder {
  std::size_t dim = 384;
};
using ChunkEmbedder = std::variant<ProviderEmbedder, HashEmbedder>;

// 64-bit FNV-1a of the bytes as 16 lower-case hex digits.
std::string doc_hash(std::string_view text);

// The transcript's full text, unchanged; none when missing, blank or unreadable.
std::optional<std::string> fetch_full_transcript_text(const store::ValidatedStore& store, std::string_view doc_id);

// Replaces the entity's passage rows when its trimmed text (6000 characters or
// more) changed since they were written; a shorter text drops them.
void store_content_chunk_vectors_best_effort(const store::ValidatedStore& store, std::string_view entity_kind,
                                             std::string_view entity_id, std::string_view text,
                                             const ChunkEmbedder& embedder);

}  // namespace parvix::pipelines::content_chunks
