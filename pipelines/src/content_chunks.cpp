// Passage vectors of long mails and documents.
#include "parvix/pipelines/content_chunks.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/kb_chunker.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/pipelines/vector_search.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::content_chunks {

namespace {

struct Embedded {
  std::string text;
  std::vector<float> vector;
};

constexpr std::string_view kDeleteRows = "DELETE FROM content_chunk_vectors WHERE entity_kind = ? AND entity_id = ?";

// The chunks' vectors in order and the model name, or the first failure's text.
std::expected<std::pair<std::vector<Embedded>, std::string>, std::string> embed_chunks(
    std::vector<kb::Chunk> chunks, const ChunkEmbedder& embedder) {
  std::vector<Embedded> out;
  std::string model;
  if (const auto* hash = std::get_if<HashEmbedder>(&embedder)) {
    model = local_dense::local_dense_model_id(hash->dim);
    for (auto& c : chunks) {
      auto v = local_dense::embed_text(c.text, hash->dim);
      out.push_back({std::move(c.text), std::move(v)});
    }
    return std::pair{std::move(out), std::move(model)};
  }
  const auto& provider = std::get<ProviderEmbedder>(embedder);
  if (!provider.provider) return std::unexpected(std::string("no embeddings provider"));
  model = provider.model;
  for (auto& c : chunks) {
    auto v = vector_search::generate_embedding(c.text, *provider.provider, provider.model);
    if (!v) return std::unexpected(v.error().text());
    out.push_back({std::move(c.text), std::move(*v)});
  }
  return std::pair{std::move(out), std::move(model)};
}

std::string embedder_model(const ChunkEmbedder& embedder) {
  if (const auto* hash = std::get_if<HashEmbedder>(&embedder)) return local_dense::local_dense_model_id(hash->dim);
  return std::get<ProviderEmbedder>(embedder).model;
}

std::expected<void, std::string> store_chunks(const store::ValidatedStore& store, std::string_view entity_kind,
                                              std::string_view entity_id, std::string_view trimmed,
                                              const ChunkEmbedder& embedder) {
  const std::string kind(entity_kind);
  const std::string id(entity_id);
  auto store_error = [](const store::StoreError& e) { return std::unexpected(e.text()); };

  if (core::unicode::char_count(trimmed) < kMinChars) {
    auto conn = store.acquire();
    if (!conn) return store_error(conn.error());
    if (auto r = (*conn)->execute(kDeleteRows, kind, id); !r) return store_error(r.error());
    return {};
  }

  const std::string hash = doc_hash(trimmed);
  {
    auto conn = store.acquire();
    if (!conn) return store_error(conn.error());
    // Rows made by another model (or the hash encoder at another dimension,
    // which is part of its model name) are stale even when the text is not.
    auto stored = (*conn)->query_optional<std::string>(
        "SELECT doc_hash || char(31) || embed_model FROM content_chunk_vectors WHERE entity_kind = ? AND entity_id = ? "
        "LIMIT 1",
        kind, id);
    if (!stored) return store_error(stored.error());
    if (*stored && **stored == hash + '\x1f' + embedder_model(embedder)) return {};
  }

  auto chunks = kb::chunk_text_with(trimmed, kb::kChunkSize, kb::kChunkOverlap);
  if (chunks.size() > kMaxChunks) chunks.resize(kMaxChunks);
  if (chunks.size() < kMinChunks) return {};
  auto embedded = embed_chunks(std::move(chunks), embedder);
  if (!embedded) return std::unexpected(embedded.error());
  const auto& [rows, model] = *embedded;

  const std::int64_t updated_at = store.clock().unix_seconds();
  auto conn = store.acquire();
  if (!conn) return store_error(conn.error());
  auto tx = store::Transaction::begin(**conn);
  if (!tx) return store_error(tx.error());
  if (auto r = (*tx)->execute(kDeleteRows, kind, id); !r) return store_error(r.error());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto r = (*tx)->execute(
        "INSERT INTO content_chunk_vectors (entity_kind, entity_id, chunk_idx, doc_hash, chunk_text, embedding, dim, "
        "embed_model, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        kind, id, static_cast<std::int64_t>(i), hash, rows[i].text, store::encode_embedding(rows[i].vector),
        static_cast<std::int64_t>(rows[i].vector.size()), model, updated_at);
    if (!r) return store_error(r.error());
  }
  if (auto r = tx->commit(); !r) return store_error(r.error());
  spdlog::debug("ContentChunks: Stored content chunk vectors entity_kind={} entity_id={} chunks={}", kind, id,
                rows.size());
  return {};
}

}  // namespace

std::string doc_hash(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", h);
}

std::optional<std::string> fetch_full_transcript_text(const store::ValidatedStore& store, std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::nullopt;
  auto text = (*conn)->query_optional<std::optional<std::string>>(
      "SELECT transcript_text FROM transcripts WHERE doc_id = ? LIMIT 1", std::string(doc_id));
  if (!text || !*text || !**text || core::unicode::trim(***text).empty()) return std::nullopt;
  return ***text;
}

void store_content_chunk_vectors_best_effort(const store::ValidatedStore& store, std::string_view entity_kind,
                                             std::string_view entity_id, std::string_view text,
                                             const ChunkEmbedder& embedder) {
  auto done = store_chunks(store, entity_kind, entity_id, core::unicode::trim(text), embedder);
  if (!done)
    spdlog::warn(
        "ContentChunks: Content chunk vector storage failed (whole-document vector unaffected) entity_kind={} "
        "entity_id={} error={}",
        entity_kind, entity_id, done.error());
}

}  // namespace parvix::pipelines::content_chunks
