// Knowledge-base retrieval: keyword and vector channels fused by reciprocal rank.
#include "parvix/pipelines/kb_retriever.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "parvix/ai/embedded_provider.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/kb_embedder.hpp"
#include "parvix/pipelines/kb_files.hpp"
#include "parvix/pipelines/kb_indexer.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/schema_guard.hpp"

namespace parvix::pipelines::kb {

namespace {

namespace uni = core::unicode;
using Ids = std::vector<std::int64_t>;

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

store::StoreResult<void> bind_ids(store::Statement& st, const Ids& ids) {
  int index = 1;
  for (auto id : ids)
    if (auto r = store::detail::check_bind(st.handle(), sqlite3_bind_int64(st.handle(), index++, id)); !r) return r;
  return {};
}

// The first column of every row as ids.
store::StoreResult<Ids> collect_ids(store::Statement& st) {
  Ids out;
  auto r = st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    auto id = row.get<std::int64_t>(0);
    if (!id) return std::unexpected(id.error());
    out.push_back(*id);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

Ids bm25_search(store::Connection& conn, std::string_view query) {
  const std::string match = sanitize_fts_query(query);
  if (match.empty()) return {};
  auto st = conn.prepare(
      "SELECT kb_chunks_fts.rowid AS id FROM kb_chunks_fts "
      "JOIN kb_chunks c ON c.id = kb_chunks_fts.rowid "
      "JOIN kb_files f ON f.id = c.file_id "
      "WHERE kb_chunks_fts MATCH ? AND f.source = ? "
      "ORDER BY bm25(kb_chunks_fts) LIMIT ?",
      match, kSourceUser, static_cast<std::int64_t>(kChannelCandidates));
  auto ids = st ? collect_ids(*st) : std::unexpected(st.error());
  if (!ids) {
    spdlog::debug("kb: bm25 search failed error={}", ids.error().text());
    return {};
  }
  return *ids;
}

Ids vector_search(const store::ValidatedStore& store, store::Connection& conn, std::string_view query,
                  std::uint32_t dim, const std::optional<std::string>& index_model) {
  const EmbedderChoice choice = resolve_kb_embedder(store);
  ai::LocalProviderPtr provider;
  std::string model;
  if (choice.is_built_in()) {
    auto singleton = ai::EmbeddedProvider::get_singleton();
    if (!singleton) {
      spdlog::debug("kb: embedded provider unavailable for retrieval error={}", singleton.error().text());
      return {};
    }
    provider = std::move(*singleton);
    model = std::string(kBuiltInEmbeddingModel);
  } else {
    provider = choice.configured->provider;
    model = choice.configured->model;
  }
  if (index_model && *index_model != model) {
    spdlog::debug("kb: query embedder differs from index embedder; skipping dense channel indexed_with={} "
                  "querying_with={}",
                  *index_model, model);
    return {};
  }
  ai::EmbeddingsRequest request;
  request.model = model;
  request.input = std::vector<std::string>{std::string(query)};
  auto answer = provider->embeddings(std::move(request));
  if (!answer) {
    spdlog::debug("kb: query embedding failed error={}", answer.error().text());
    return {};
  }
  if (answer->data.empty()) return {};
  const std::vector<float>& vector = answer->data.front().embedding;
  if (vector.size() != dim) {
    spdlog::debug("kb: query embedding dim mismatch; skipping dense channel got_dim={} expected_dim={}", vector.size(),
                  dim);
    return {};
  }
  const auto blob = floats_to_blob(vector);
  // sqlite-vec takes the neighbour count from "k = ?": this SQLite does not
  // hand a LIMIT to the virtual table.
  auto st = conn.prepare("SELECT id FROM " + vector_table_name(dim) +
                             " WHERE embedding MATCH vec_f32(?) AND k = ? ORDER BY distance",
                         store::BlobRef(blob), static_cast<std::int64_t>(kChannelCandidates));
  auto ids = st ? collect_ids(*st) : std::unexpected(st.error());
  if (!ids) {
    spdlog::debug("kb: vector search failed error={}", ids.error().text());
    return {};
  }
  return *ids;
}

store::StoreResult<Ids> user_ids_among(store::Connection& conn, const Ids& dense) {
  auto st = conn.prepare("SELECT c.id FROM kb_chunks c JOIN kb_files f ON f.id = c.file_id WHERE c.id IN (" +
                         placeholders(dense.size()) + ") AND f.source = ?");
  if (!st) return std::unexpected(st.error());
  if (auto b = bind_ids(*st, dense); !b) return std::unexpected(b.error());
  const int source_at = static_cast<int>(dense.size()) + 1;
  if (auto b = store::detail::check_bind(st->handle(), store::SqlBind<std::string_view>::bind(st->handle(), source_at,
                                                                                               kSourceUser));
      !b)
    return std::unexpected(b.error());
  return collect_ids(*st);
}

// The dense ids whose file is the user's, in dense order.
Ids keep_user_ids(store::Connection& conn, const Ids& dense) {
  auto kept = user_ids_among(conn, dense);
  if (!kept) {
    spdlog::debug("kb: source filter failed error={}", kept.error().text());
    return {};
  }
  const std::unordered_set<std::int64_t> user(kept->begin(), kept->end());
  Ids out;
  for (auto id : dense)
    if (user.contains(id)) out.push_back(id);
  return out;
}

}  // namespace

std::string sanitize_fts_query(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 2) {
      if (!out.empty()) out += " OR ";
      out += '"' + word + '"';
    }
    word.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::decode_next(text, pos);
    if (c != U'\uFFFD' && (c == U'_' || uni::is_alphanumeric(c))) word.append(text.substr(start, pos - start));
    else flush();
  }
  flush();
  return out;
}

std::vector<std::pair<std::int64_t, double>> fuse_rrf(const Ids& bm25, const Ids& dense) {
  std::vector<std::pair<std::int64_t, double>> fused;
  std::unordered_map<std::int64_t, std::size_t> slot;
  for (const Ids* list : {&bm25, &dense}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::int64_t id = (*list)[i];
      const double term = 1.0 / (static_cast<double>(i + 1) + kRrfConstant);
      auto [it, fresh] = slot.emplace(id, fused.size());
      if (fresh) fused.emplace_back(id, term);
      else fused[it->second].second += term;
    }
  }
  std::stable_sort(fused.begin(), fused.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return fused;
}

std::vector<RetrievedChunk> retrieve(const store::ValidatedStore& store, std::string_view query, std::uint32_t top_k) {
  const std::string_view trimmed = uni::trim(query);
  if (top_k == 0 || trimmed.empty()) return {};

  std::uint32_t dim = kDefaultEmbeddingDim;
  std::optional<std::string> index_model;
  if (auto settings = store::get_settings(store)) {
    dim = settings->knowledge_base.active_embedding_dim.value_or(kDefaultEmbeddingDim);
    index_model = settings->knowledge_base.active_embedding_model;
  }
  if (auto schema = store::kb::schema::ensure_schema(*store.pool(), dim); !schema) {
    spdlog::debug("kb: ensure_schema failed during retrieve error={}", schema.error().text());
    return {};
  }
  auto conn = store.acquire();
  if (!conn) return {};
  auto user_chunks = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM kb_chunks c JOIN kb_files f ON f.id = c.file_id WHERE f.source = ?", kSourceUser);
  if (!user_chunks || *user_chunks == 0) return {};

  const Ids keyword = bm25_search(**conn, trimmed);
  Ids dense = vector_search(store, **conn, trimmed, dim, index_model);
  if (!dense.empty()) dense = keep_user_ids(**conn, dense);
  const auto fused = fuse_rrf(keyword, dense);

  const std::size_t take = std::min<std::size_t>(top_k, fused.size());
  if (take == 0) return {};
  Ids ids;
  std::unordered_map<std::int64_t, double> score;
  for (std::size_t i = 0; i < take; ++i) {
    ids.push_back(fused[i].first);
    score.emplace(fused[i].first, fused[i].second);
  }
  std::vector<RetrievedChunk> out;
  auto st = (*conn)->prepare(
      "SELECT c.id, c.chunk_idx, c.content, f.path FROM kb_chunks c INNER JOIN kb_files f ON f.id = c.file_id "
      "WHERE c.id IN (" +
      placeholders(ids.size()) + ")");
  store::StoreResult<void> hydrated = st ? bind_ids(*st, ids) : std::unexpected(st.error());
  if (hydrated) {
    hydrated = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
      RetrievedChunk chunk;
      auto id = row.get<std::int64_t>(0);
      auto idx = row.get<std::int64_t>(1);
      auto content = row.get<std::string>(2);
      auto path = row.get<std::string>(3);
      if (!id) return std::unexpected(id.error());
      if (!idx) return std::unexpected(idx.error());
      if (!content) return std::unexpected(content.error());
      if (!path) return std::unexpected(path.error());
      chunk.chunk_id = *id;
      chunk.chunk_idx = *idx;
      chunk.content = std::move(*content);
      chunk.path = std::move(*path);
      auto s = score.find(chunk.chunk_id);
      chunk.score = s == score.end() ? 0.0 : s->second;
      out.push_back(std::move(chunk));
      return {};
    });
  }
  if (!hydrated) {
    spdlog::debug("kb: hydrate failed error={}", hydrated.error().text());
    return {};
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  return out;
}

}  // namespace parvix::pipelines::kb
