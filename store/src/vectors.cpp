// Vectors of mail, documents and projects.
#include "parvix/store/vectors.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "query_support.hpp"

namespace parvix::store {

Blob encode_embedding(std::span<const float> embedding) {
  Blob out;
  out.reserve(embedding.size() * 4);
  for (float f : embedding) {
    auto bits = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

std::vector<float> decode_embedding(std::span<const std::uint8_t> blob) {
  std::vector<float> out;
  out.reserve(blob.size() / 4);
  for (std::size_t i = 0; i + 4 <= blob.size(); i += 4) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(blob[i + b]) << (8 * b);
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

// The dimension is formatted as an integer, so the name is always a plain
// identifier whatever the stored row holds.
std::string email_ann_table_name(std::int64_t dimension) { return fmt::format("email_vectors_ann_{}", dimension); }

StoreResult<void> upsert_email_vector(const ValidatedStore& store, std::int64_t email_id,
                                      std::span<const float> embedding, const std::optional<std::string>& model_id) {
  auto now = repo_detail::unix_now(store);
  auto blob = encode_embedding(embedding);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO email_vectors_raw (email_id, embedding, embedding_dim, model_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(email_id) DO UPDATE SET embedding = excluded.embedding, "
      "embedding_dim = excluded.embedding_dim, model_id = excluded.model_id, updated_at = excluded.updated_at",
      email_id, blob, static_cast<std::int64_t>(embedding.size()), model_id, now));
  return {};
}

StoreResult<void> upsert_document_vector(const ValidatedStore& store, std::string_view doc_id,
                                         std::span<const float> embedding, const std::optional<std::string>& model_id) {
  auto now = repo_detail::unix_now(store);
  auto blob = encode_embedding(embedding);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO document_vectors_raw (doc_id, embedding, embedding_dim, model_id, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT(doc_id) DO UPDATE SET embedding = excluded.embedding, "
      "embedding_dim = excluded.embedding_dim, model_id = excluded.model_id, updated_at = excluded.updated_at",
      doc_id, blob, static_cast<std::int64_t>(embedding.size()), model_id, now));
  return {};
}

StoreResult<void> upsert_project_vector(const ValidatedStore& store, std::int64_t project_id,
                                        std::span<const float> embedding, const std::optional<std::string>& model_id,
                                        const std::optional<std::string>& source_text) {
  auto now = repo_detail::unix_now(store);
  auto blob = encode_embedding(embedding);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO project_vectors_raw (project_id, embedding, embedding_dim, model_id, source_text, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT(project_id) DO UPDATE SET "
      "embedding = excluded.embedding, embedding_dim = excluded.embedding_dim, model_id = excluded.model_id, "
      "source_text = excluded.source_text, updated_at = excluded.updated_at",
      project_id, blob, static_cast<std::int64_t>(embedding.size()), model_id, source_text, now));
  return {};
}

StoreResult<void> delete_email_vector(const ValidatedStore& store, std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto stored = PARVIX_TRY(conn->query_optional<SqlValue>(
      "SELECT embedding_dim FROM email_vectors_raw WHERE email_id = ?", email_id));
  PARVIX_TRY(conn->execute("DELETE FROM email_vectors_raw WHERE email_id = ?", email_id));
  if (!stored) return {};
  // Only a whole-number dimension names a table; anything else stored there
  // has no table to clean.
  if (const auto* dim = std::get_if<std::int64_t>(&*stored); dim && *dim > 0) {
    (void)conn->execute(fmt::format("DELETE FROM {} WHERE id = ?", email_ann_table_name(*dim)), email_id);
  }
  return {};
}

}  // namespace parvix::store
