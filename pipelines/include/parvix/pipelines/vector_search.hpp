#pragma once
// The one place where a text becomes a content vector: the configured
// provider, the in-process model when that provider has no embeddings, or the
// local hash encoder for a hash-encoder model id. Never retries and never
// falls back after a provider failure: callers decide, and those that fall
// back store hash-encoder vectors through the local writers below.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::vector_search {

// The vector of `text`, or a Vectorization error.
PipelineResult<std::vector<float>> generate_embedding(std::string_view text, ai::LocalProvider& provider,
                                                      std::string_view model);

// The dimension of a hash-encoder model id: "local-hash-bow-v1" is 384,
// "local-hash-bow-v1-<[+]digits>" its number (unclamped); none otherwise.
std::optional<std::size_t> parse_local_dense_model_dim(std::string_view model);

// Warns once per process, with one "embedding_degraded" telemetry row, that
// content vectors are being made by the hash encoder.
void surface_hash_bow_content_fallback(const store::ValidatedStore& store, std::string_view entity);
// Forgets that the warning was surfaced; for tests only.
void reset_hash_bow_fallback_surfaced_for_tests();

// The hash-encoder vector of a mail or document and its passage vectors.
// Fails only when the whole-text vector cannot be stored.
PipelineResult<void> generate_and_store_local_embedding(const store::ValidatedStore& store, std::int64_t email_id,
                                                        std::string_view text, std::size_t dim);
PipelineResult<void> generate_and_store_local_embedding_for_doc(const store::ValidatedStore& store,
                                                                std::string_view doc_id, std::string_view text,
                                                                std::size_t dim);

}  // namespace parvix::pipelines::vector_search
