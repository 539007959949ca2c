#pragma once
// The last steps before the chunk budget: small explainable boosts and the final
// order, and the removal of one content carried under several ids.
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::retrieval {

// The key under which two chunks count as the same content (the same mail
// imported twice, a transcript and its imported copy).
std::string content_identity_key(const types::ChatChunk& chunk);

// The first chunk of each content identity, in input order.
std::vector<types::ChatChunk> dedupe_content_identity(std::vector<types::ChatChunk> chunks);

// Adds recency, token, title and phrase boosts (at most 0.27) and a short-text
// penalty, then sorts by score, time (newest first) and chunk id; nothing is
// added or removed.
std::vector<types::ChatChunk> rerank(std::string_view question, std::vector<types::ChatChunk> chunks);

}  // namespace parvix::pipelines::chat::retrieval
