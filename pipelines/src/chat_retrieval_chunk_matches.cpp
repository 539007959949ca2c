// Best chunk per entity by cosine, and the query-vector cache.
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"

#include <algorithm>
#include <cmath>

#include "chat_retrieval_sql.hpp"
#include "parvix/core/text_hash.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/embedding_label.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

void consider_row(const store::Row& row, const std::vector<float>& query, const std::optional<std::string>& query_model,
                  std::unordered_map<std::string, ChunkMatch>& best) {
  if (query_model) {
    auto model = row.get<std::optional<std::string>>("embed_model");
    if (!model || vector_label_is_stale(model->value_or(""), *query_model)) return;
  }
  auto id = row.get<std::string>("entity_id");
  auto dim = row.get<int>("dim");
  auto blob = row.get<store::Blob>("embedding");
  if (!id || !dim || !blob || *dim <= 0) return;
  if (blob->size() < static_cast<std::size_t>(*dim) * 4) return;
  auto vector = store::decode_embedding(std::span<const std::uint8_t>(blob->data(), std::size_t(*dim) * 4));
  if (vector.size() != query.size()) return;
  const double similarity = cosine_similarity(vector, query);
  auto it = best.find(*id);
  if (it == best.end())
    best.emplace(std::move(*id), ChunkMatch{similarity, std::move(vector)});
  else if (similarity > it->second.similarity)
    it->second = ChunkMatch{similarity, std::move(vector)};
}

}  // namespace

double cosine_similarity(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += double(a[i]) * double(b[i]);
    na += double(a[i]) * double(a[i]);
    nb += double(b[i]) * double(b[i]);
  }
  if (na == 0 || nb == 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::unordered_map<std::string, ChunkMatch> best_chunk_matches(const store::ValidatedStore& store,
                                                               std::string_view entity_kind,
                                                               const std::vector<std::string>& entity_ids,
                                                               const std::vector<float>& query,
                                                               const std::optional<std::string>& query_model) {
  std::unordered_map<std::string, ChunkMatch> best;
  if (entity_ids.empty() || query.empty()) return best;
  const std::size_t total = std::min(entity_ids.size(), kChunkMatchMaxIds);
  for (std::size_t from = 0; from < total; from += kChunkMatchBatch) {
    const std::size_t n = std::min(kChunkMatchBatch, total - from);
    const std::string q =
        "SELECT entity_id, embedding, dim, embed_model FROM content_chunk_vectors "
        "WHERE entity_kind = ? AND dim = ? AND entity_id IN (" +
        repeat_placeholders(n) + ")";
    std::vector<store::SqlValue> args{std::string(entity_kind), static_cast<std::int64_t>(query.size())};
    for (std::size_t i = from; i < from + n; ++i) args.emplace_back(entity_ids[i]);
    // A failed batch only narrows the evidence; the remaining batches still run.
    (void)sql::each_row(store, q, args, [&](const store::Row& row) { consider_row(row, query, query_model, best); });
  }
  return best;
}

EmbedCache::EmbedCache(Encoder encoder, std::size_t capacity) : encoder_(std::move(encoder)), capacity_(capacity) {}

EmbedCache::Vector EmbedCache::get_or_embed(std::string_view text, std::size_t dim) {
  const Key key{core::text_hash(text), dim};
  {
    std::lock_guard lock(mu_);
    if (!unusable_) {
      if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    }
  }
  auto vector = std::make_shared<const std::vector<float>>(encoder_(text, dim));
  std::lock_guard lock(mu_);
  if (unusable_) return vector;
  try {
    if (entries_.contains(key)) return vector;
    entries_.emplace(key, vector);
    order_.push_back(key);
    while (order_.size() > capacity_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  } catch (...) {
    unusable_ = true;
    entries_.clear();
    order_.clear();
  }
  return vector;
}

std::size_t EmbedCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

bool EmbedCache::contains(std::string_view text, std::size_t dim) const {
  std::lock_guard lock(mu_);
  return entries_.contains(Key{core::text_hash(text), dim});
}

EmbedCache& EMBED_CACHE() {
  static EmbedCache cache([](std::string_view text, std::size_t dim) { return local_dense::embed_text(text, dim); });
  return cache;
}

EmbedCache::Vector cached_embed_text(std::string_view text, std::size_t dim) {
  return EMBED_CACHE().get_or_embed(text, dim);
}

}  // namespace parvix::pipelines::chat::retrieval
