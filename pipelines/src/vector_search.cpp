// Content vectors: the embedding of one text and the hash-encoder writers.
#include "parvix/pipelines/vector_search.hpp"

#include <atomic>
#include <charconv>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/ai/embedded_provider.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/content_chunks.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/telemetry_sink.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::vector_search {

namespace {

std::atomic<bool> hash_bow_fallback_surfaced{false};

constexpr std::size_t kBareModelDim = 384;

std::unexpected<PipelineError> vectorization(std::string message) {
  return std::unexpected(PipelineError::make(PipelineErrorKind::Vectorization, std::move(message)));
}

ai::EmbeddingsRequest one_text(std::string model, std::string_view text) {
  return ai::EmbeddingsRequest{std::move(model), std::string(text)};
}

}  // namespace

PipelineResult<std::vector<float>> generate_embedding(std::string_view text, ai::LocalProvider& provider,
                                                      std::string_view model) {
  if (auto dim = parse_local_dense_model_dim(model)) return local_dense::embed_text(text, *dim);

  if (provider.supports_embeddings()) {
    auto response = provider.embeddings(one_text(std::string(model), text));
    if (!response) return vectorization("Embedding generation failed: " + response.error().text());
    if (response->data.empty()) return vectorization("No embedding returned");
    return std::move(response->data.front().embedding);
  }

  spdlog::debug(
      "VectorSearch: the provider does not support embeddings; using the built-in in-process embedder instead "
      "provider={}",
      provider.name());
  auto embedded = ai::EmbeddedProvider::get_singleton();
  if (!embedded) return vectorization("Failed to initialize Embedded fallback: " + embedded.error().text());
  auto response = (*embedded)->embeddings(one_text(std::string(ai::kDefaultEmbeddedModel), text));
  if (!response) return vectorization("Embedded fallback embedding failed: " + response.error().text());
  if (response->data.empty()) return vectorization("No embedding returned from fallback");
  return std::move(response->data.front().embedding);
}

std::optional<std::size_t> parse_local_dense_model_dim(std::string_view model) {
  const std::string_view name = core::unicode::trim(model);
  if (name == local_dense::kModelPrefix) return kBareModelDim;
  if (name.empty() || !name.starts_with(local_dense::kModelPrefix)) return std::nullopt;
  std::string_view rest = name.substr(local_dense::kModelPrefix.size());
  if (!rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

void surface_hash_bow_content_fallback(const store::ValidatedStore& store, std::string_view entity) {
  if (hash_bow_fallback_surfaced.exchange(true)) return;
  spdlog::warn(
      "VectorSearch: content vectors are being stored with the hash bag-of-words fallback encoder because no "
      "embeddings provider was resolved; semantic retrieval quality is degraded; configure an embeddings model or "
      "enable the built-in in-process encoder entity={}",
      entity);
  const std::string message = fmt::format(R"({{"entity":"{}","model":"{}"}})", entity,
                                          local_dense::local_dense_model_id(kBareModelDim));
  (void)store::telemetry_sink::record(store.pool(), "embedding_degraded", "warn", "vector_search", message,
                                      store.clock().unix_seconds());
}

void reset_hash_bow_fallback_surfaced_for_tests() { hash_bow_fallback_surfaced.store(false); }

PipelineResult<void> generate_and_store_local_embedding(const store::ValidatedStore& store, std::int64_t email_id,
                                                        std::string_view text, std::size_t dim) {
  surface_hash_bow_content_fallback(store, "email");
  const auto vector = local_dense::embed_text(text, dim);
  const std::string model_id = local_dense::local_dense_model_id(dim);
  if (auto stored = store::upsert_email_vector(store, email_id, vector, model_id); !stored)
    return std::unexpected(PipelineError::persistence(stored.error().text()));
  spdlog::info("VectorSearch: Stored local dense embedding email_id={} model_id={} dim={}", email_id, model_id,
               vector.size());
  content_chunks::store_content_chunk_vectors_best_effort(store, "email", std::to_string(email_id), text,
                                                          content_chunks::HashEmbedder{dim});
  return {};
}

PipelineResult<void> generate_and_store_local_embedding_for_doc(const store::ValidatedStore& store,
                                                                std::string_view doc_id, std::string_view text,
                                                                std::size_t dim) {
  surface_hash_bow_content_fallback(store, "document");
  const auto vector = local_dense::embed_text(text, dim);
  const std::string model_id = local_dense::local_dense_model_id(dim);
  if (auto stored = store::upsert_document_vector(store, doc_id, vector, model_id); !stored)
    return std::unexpected(PipelineError::persistence(stored.error().text()));
  spdlog::info("VectorSearch: Stored local dense document embedding doc_id={} model_id={} dim={}", doc_id, model_id,
               vector.size());
  // Passages come from the full transcript when there is one; the
  // whole-document vector above always comes from the given text.
  const auto transcript = content_chunks::fetch_full_transcript_text(store, doc_id);
  content_chunks::store_content_chunk_vectors_best_effort(store, "document", doc_id,
                                                          transcript ? std::string_view(*transcript) : text,
                                                          content_chunks::HashEmbedder{dim});
  return {};
}

}  // namespace parvix::pipelines::vector_search
