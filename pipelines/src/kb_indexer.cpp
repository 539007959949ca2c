// The knowledge-base indexer: embedder phase, folder walk, per-file rewrite,
// batched embedding and pruning.
#include "parvix/pipelines/kb_indexer.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <system_error>

#include "parvix/ai/embedded_provider.hpp"
#include "parvix/core/hash.hpp"
#include "parvix/core/model_presets.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/docs/content_extractor.hpp"
#include "parvix/pipelines/kb_files.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/schema_guard.hpp"

namespace parvix::pipelines::kb {

namespace fs = std::filesystem;

namespace {

namespace uni = core::unicode;

IndexError db_error(const store::StoreError& e) { return {IndexError::Kind::Db, e.text()}; }
IndexError io_error(std::string message) { return {IndexError::Kind::Io, std::move(message)}; }

// The path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  if (uni::is_valid_utf8(raw)) return raw;
  std::string out;
  for (std::size_t pos = 0; pos < raw.size();) uni::append_utf8(out, uni::decode_next(raw, pos));
  return out;
}

// The part of the file name after its last dot; empty without one (a leading
// dot does not count) or when it is not UTF-8.
std::string extension_text(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  return uni::is_valid_utf8(ext) ? ext : std::string();
}

struct FileDigest {
  std::string hex;
  std::uint64_t size = 0;
};

// SHA-256 of the file, read in blocks.
IndexResult<FileDigest> hash_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error(fmt::format("cannot open {}", path_text(path))));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(io_error("SHA-256 unavailable"));
  std::vector<char> block(1 << 20);
  FileDigest out;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), got);
    out.size += got;
  }
  if (in.bad()) return std::unexpected(io_error(fmt::format("read failed: {}", path_text(path))));
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
  out.hex = core::hex_encode(digest);
  return out;
}

IndexResult<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error(fmt::format("cannot open {}", path_text(path))));
  std::string bytes;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxIndexedFileBytes) return std::unexpected(io_error("file is larger than 256 MiB"));
  }
  if (in.bad()) return std::unexpected(io_error(fmt::format("read failed: {}", path_text(path))));
  return bytes;
}

void delete_orphan_vectors(store::Connection& conn, std::uint32_t dim) {
  (void)conn.execute("DELETE FROM " + vector_table_name(dim) + " WHERE id NOT IN (SELECT id FROM kb_chunks)");
}

std::optional<std::string> optional_text(const std::optional<std::string>& v) { return v; }

}  // namespace

std::string vector_table_name(std::uint32_t dim) { return fmt::format("kb_chunks_vec_{}", dim); }

std::string IndexError::text() const { return kind == Kind::Extract ? "extract failed: " + message : message; }

std::optional<std::uint32_t> probe_embedding_dim(ai::LocalProvider& provider, std::string_view model) {
  ai::EmbeddingsRequest request;
  request.model = std::string(model);
  request.input = std::vector<std::string>{"."};
  auto answer = provider.embeddings(std::move(request));
  if (!answer || answer->data.empty() || answer->data.front().embedding.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(answer->data.front().embedding.size());
}

std::int64_t file_mtime_unix(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return 0;
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
  return std::max<std::int64_t>(0, since_epoch.count());
}

ResolvedEmbedder Indexer::resolve_embedder() const {
  if (choice_.is_built_in()) {
    ResolvedEmbedder out{std::string(kBuiltInEmbeddingModel), nullptr, kDefaultEmbeddingDim};
    auto singleton = ai::EmbeddedProvider::get_singleton();
    if (singleton) out.provider = std::move(*singleton);
    else spdlog::warn("kb: embedded provider unavailable; indexing without vectors error={}", singleton.error().text());
    return out;
  }
  const auto& configured = *choice_.configured;
  ResolvedEmbedder out{configured.model, configured.provider, kDefaultEmbeddingDim};
  std::optional<std::uint32_t> dim;
  if (configured.provider_kind) dim = core::ai_presets::default_embedding_dim_for(*configured.provider_kind, configured.model);
  if (!dim && configured.provider) {
    dim = probe_embedding_dim(*configured.provider, configured.model);
    if (dim) spdlog::info("kb: probed embedding dim (unknown to catalog) model={} dim={}", configured.model, *dim);
    else
      spdlog::warn("kb: failed to probe embedding dim; falling back to default {} — retrieval will fail if the model "
                   "returns a different dim model={}",
                   kDefaultEmbeddingDim, configured.model);
  }
  out.dim = dim.value_or(kDefaultEmbeddingDim);
  return out;
}

void Indexer::reconcile_active_embedder(const ResolvedEmbedder& embedder) const {
  auto settings = store::get_settings(store_);
  if (!settings) {
    spdlog::warn("kb: failed to read settings during reconcile; assuming fresh error={}", settings.error().text());
    return;
  }
  const auto prior_dim = settings->knowledge_base.active_embedding_dim;
  const auto prior_model = settings->knowledge_base.active_embedding_model;
  const bool dim_changed = prior_dim && *prior_dim != embedder.dim;
  const bool changed = dim_changed || (prior_model && *prior_model != embedder.model);
  const bool first_run = !prior_dim && !prior_model;
  if (!first_run && !changed) return;

  if (changed) {
    spdlog::info(
        "kb: embedding provider changed; dropping old vec table and reindexing from scratch prior_dim={} new_dim={} "
        "prior_model={} new_model={}",
        prior_dim ? std::to_string(*prior_dim) : "none", embedder.dim, optional_text(prior_model).value_or("none"),
        embedder.model);
    if (auto conn = store_.acquire()) {
      if (dim_changed) (void)(*conn)->execute("DROP TABLE IF EXISTS " + vector_table_name(*prior_dim));
      (void)(*conn)->execute("DELETE FROM kb_chunks");
      (void)(*conn)->execute("DELETE FROM kb_files");
    }
  }
  // Only the two fields change, on the record as stored now, so a setting
  // saved since the read above is kept.
  auto saved = store::update_settings(store_, [&](core::OnboardingSettings& s) -> store::StoreResult<void> {
    s.knowledge_base.active_embedding_dim = embedder.dim;
    s.knowledge_base.active_embedding_model = embedder.model;
    return {};
  });
  if (!saved)
    spdlog::warn("kb: failed to persist active embedding state — next run will redo reconcile error={}",
                 saved.error().text());
}

IndexResult<IndexReport> Indexer::index_folders_with_progress(const core::KnowledgeBaseConfig& config,
                                                              const ProgressFn& progress) const {
  return index_folders_inner(config.folders, config.include_globs, config.exclude_globs, kSourceUser, progress);
}

IndexResult<IndexReport> Indexer::index_folders_inner(const std::vector<std::string>& folders,
                                                      const std::vector<std::string>& include,
                                                      const std::vector<std::string>& exclude,
                                                      std::string_view source, const ProgressFn& progress) const {
  const ResolvedEmbedder embedder = resolve_embedder();
  if (auto schema = store::kb::schema::ensure_schema(*store_.pool(), embedder.dim); !schema)
    return std::unexpected(db_error(schema.error()));
  reconcile_active_embedder(embedder);
  if (progress) progress(IndexProgress{.kind = IndexProgress::Kind::Started, .folders = folders});

  IndexReport report;
  std::unordered_set<std::string> seen;

  auto consider = [&](const fs::path& path) {
    const std::string text = path_text(path);
    if (!docs::ContentExtractor::is_supported(text) || !path_matches(text, include, exclude)) return;
    seen.insert(text);
    ++report.scanned;
    auto outcome = index_one_file(path, embedder, source);
    if (!outcome) {
      ++report.failed;
      spdlog::warn("kb: failed to index file path={} error={}", text, outcome.error().text());
    } else if (outcome->unchanged) {
      ++report.unchanged;
    } else {
      ++report.indexed;
      report.chunks += outcome->chunks;
    }
    if (progress)
      progress(IndexProgress{
          .kind = IndexProgress::Kind::File, .scanned = report.scanned, .chunks = report.chunks, .path = text});
  };

  for (const std::string& folder : folders) {
    const fs::path root(folder);
    std::error_code ec;
    const auto root_status = fs::status(root, ec);  // follows a link named as the folder
    if (ec || !fs::exists(root_status)) {
      spdlog::warn("kb: folder does not exist; skipping folder={}", folder);
      continue;
    }
    if (is_hidden(root)) continue;
    if (fs::is_regular_file(root_status)) {
      consider(root);
      continue;
    }
    if (!fs::is_directory(root_status)) continue;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      const auto status = entry.symlink_status(type_ec);  // links are never followed below the folder
      if (type_ec) continue;
      if (is_hidden(entry.path())) {
        if (fs::is_directory(status)) it.disable_recursion_pending();
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      consider(entry.path());
    }
  }

  if (progress) progress(IndexProgress{.kind = IndexProgress::Kind::Pruning});
  auto removed = prune_missing(source, seen, embedder.dim);
  if (!removed) return std::unexpected(db_error(removed.error()));
  report.removed = *removed;

  auto conn = store_.acquire();
  if (!conn) return std::unexpected(db_error(conn.error()));
  auto files = (*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM kb_files");
  if (!files) return std::unexpected(db_error(files.error()));
  auto chunks = (*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM kb_chunks");
  if (!chunks) return std::unexpected(db_error(chunks.error()));
  report.total_files = static_cast<std::uint64_t>(*files);
  report.total_chunks = static_cast<std::uint64_t>(*chunks);

  spdlog::info("kb: index run complete scanned={} indexed={} unchanged={} failed={} removed={} chunks={}",
               report.scanned, report.indexed, report.unchanged, report.failed, report.removed, report.chunks);
  if (progress) progress(IndexProgress{.kind = IndexProgress::Kind::Done, .report = report});
  return report;
}

IndexResult<FileOutcome> Indexer::index_one_file(const fs::path& path, const ResolvedEmbedder& embedder,
                                                 std::string_view source) const {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(io_error(ec.message()));
  if (size > kMaxIndexedFileBytes) return std::unexpected(io_error("file is larger than 256 MiB"));

  const std::string text_path = path_text(path);
  auto digest = hash_file(path);
  if (!digest) return std::unexpected(digest.error());
  {
    auto conn = store_.acquire();
    if (!conn) return std::unexpected(db_error(conn.error()));
    auto stored = (*conn)->query_optional<std::string>("SELECT sha256 FROM kb_files WHERE path = ?", text_path);
    if (!stored) return std::unexpected(db_error(stored.error()));
    if (*stored && **stored == digest->hex) return FileOutcome{.unchanged = true};
  }

  // Changed: read it whole and hash what was read, so the stored hash matches the text.
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string hash = hex_sha256(*bytes);
  auto extracted = docs::ContentExtractor::extract_from_bytes(*bytes, extension_text(path), text_path);
  if (!extracted) return std::unexpected(IndexError{IndexError::Kind::Extract, extracted.error().text()});
  const std::vector<Chunk> chunks = chunk_text_with(extracted->text, kChunkSize, kChunkOverlap);
  if (chunks.empty()) spdlog::debug("kb: file extracted to empty text path={}", text_path);
  auto written = upsert_file_and_chunks(text_path, hash, bytes->size(), file_mtime_unix(path), chunks, embedder, source);
  if (!written) return std::unexpected(written.error());
  return FileOutcome{.unchanged = false, .chunks = *written};
}

IndexResult<std::size_t> Indexer::upsert_file_and_chunks(const std::string& path_text, const std::string& hash,
                                                         std::uint64_t size, std::int64_t mtime,
                                                         const std::vector<Chunk>& chunks,
                                                         const ResolvedEmbedder& embedder,
                                                         std::string_view source) const {
  const std::int64_t now = std::max<std::int64_t>(0, store_.clock().unix_seconds());
  std::vector<std::int64_t> ids;
  {
    auto conn = store_.acquire();
    if (!conn) return std::unexpected(db_error(conn.error()));
    auto tx = store::Transaction::begin(**conn);
    if (!tx) return std::unexpected(db_error(tx.error()));
    store::Connection& c = tx->connection();
    auto upsert = c.execute(
        "INSERT INTO kb_files (path, sha256, size_bytes, mtime, indexed_at, chunk_count, source) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(path) DO UPDATE SET sha256 = excluded.sha256, size_bytes = excluded.size_bytes, "
        "mtime = excluded.mtime, indexed_at = excluded.indexed_at, chunk_count = excluded.chunk_count, "
        "source = excluded.source",
        path_text, hash, static_cast<std::int64_t>(size), mtime, now, static_cast<std::int64_t>(chunks.size()),
        source);
    if (!upsert) return std::unexpected(db_error(upsert.error()));
    auto file_id = c.query_one<std::int64_t>("SELECT id FROM kb_files WHERE path = ?", path_text);
    if (!file_id) return std::unexpected(db_error(file_id.error()));
    if (auto del = c.execute("DELETE FROM kb_chunks WHERE file_id = ?", *file_id); !del)
      return std::unexpected(db_error(del.error()));
    delete_orphan_vectors(c, embedder.dim);
    ids.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const Chunk& chunk = chunks[i];
      auto id = c.query_one<std::int64_t>(
          "INSERT INTO kb_chunks (file_id, chunk_idx, content, char_start, char_end) VALUES (?, ?, ?, ?, ?) "
          "RETURNING id",
          *file_id, static_cast<std::int64_t>(i), chunk.text, static_cast<std::int64_t>(chunk.char_start),
          static_cast<std::int64_t>(chunk.char_end));
      if (!id) return std::unexpected(db_error(id.error()));
      ids.push_back(*id);
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(db_error(committed.error()));
  }
  if (!embedder.provider) return chunks.size();

  std::vector<std::string> texts;
  texts.reserve(chunks.size());
  for (const auto& chunk : chunks) texts.push_back(chunk.text);
  if (!embed_and_store(ids, texts, embedder) && !ids.empty()) {
    auto conn = store_.acquire();
    store::StoreResult<std::int64_t> marked =
        conn ? (*conn)->execute("UPDATE kb_files SET sha256 = ? WHERE path = ?",
                                std::string(kPendingEmbedPrefix) + hash, path_text)
             : std::unexpected(conn.error());
    if (marked) spdlog::warn("kb: embeddings unavailable; marked file for re-embed on next scan path={}", path_text);
    else spdlog::warn("kb: failed to mark file for re-embed path={} error={}", path_text, marked.error().text());
  }
  return chunks.size();
}

bool Indexer::embed_and_store(const std::vector<std::int64_t>& ids, const std::vector<std::string>& texts,
                              const ResolvedEmbedder& embedder) const {
  if (!embedder.provider) return false;
  const std::string table = vector_table_name(embedder.dim);
  const std::size_t batches =
      std::min((ids.size() + kEmbedBatchSize - 1) / kEmbedBatchSize, (texts.size() + kEmbedBatchSize - 1) / kEmbedBatchSize);
  bool complete = ids.size() == texts.size();
  for (std::size_t b = 0; b < batches; ++b) {
    const std::size_t from = b * kEmbedBatchSize;
    const std::size_t to_text = std::min(texts.size(), from + kEmbedBatchSize);
    const std::size_t to_id = std::min(ids.size(), from + kEmbedBatchSize);
    ai::EmbeddingsRequest request;
    request.model = embedder.model;
    request.input = std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(from),
                                             texts.begin() + static_cast<std::ptrdiff_t>(to_text));
    auto answer = embedder.provider->embeddings(std::move(request));
    if (!answer) {
      spdlog::warn("kb: embedding batch failed; chunks indexed without vectors (will retry on next scan) error={}",
                   answer.error().text());
      return false;
    }
    // Every vector is measured, not only the first: one of the wrong length
    // would be refused by the table or, worse, stored beside the others.
    for (const auto& data : answer->data) {
      if (data.embedding.size() != embedder.dim) {
        spdlog::warn(
            "kb: embedding dim drift mid-run; skipping vector inserts for this batch (will retry on next scan) "
            "got_dim={} expected_dim={} model={}",
            data.embedding.size(), embedder.dim, embedder.model);
        return false;
      }
    }
    const std::size_t wanted = to_text - from;
    if (answer->data.size() != wanted) {
      spdlog::warn("kb: embedding batch answered {} vectors for {} texts; file will be re-embedded on next scan",
                   answer->data.size(), wanted);
      complete = false;
    }
    auto conn = store_.acquire();
    if (!conn) {
      spdlog::warn("kb: failed to insert vector row error={}", conn.error().text());
      return false;
    }
    const std::size_t pairs = std::min(to_id - from, answer->data.size());
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::int64_t id = ids[from + i];
      const auto blob = floats_to_blob(answer->data[i].embedding);
      (void)(*conn)->execute("DELETE FROM " + table + " WHERE id = ?", id);
      auto inserted =
          (*conn)->execute("INSERT INTO " + table + " (id, embedding) VALUES (?, vec_f32(?))", id, store::BlobRef(blob));
      if (!inserted) {
        spdlog::warn("kb: failed to insert vector row error={}", inserted.error().text());
        complete = false;
      }
    }
  }
  return complete;
}

store::StoreResult<std::uint64_t> Indexer::prune_missing(std::string_view source,
                                                         const std::unordered_set<std::string>& seen,
                                                         std::uint32_t dim) const {
  auto conn = store_.acquire();
  if (!conn) return std::unexpected(conn.error());
  std::vector<std::int64_t> gone;
  {
    auto st = (*conn)->prepare("SELECT id, path FROM kb_files WHERE source = ?", source);
    if (!st) return std::unexpected(st.error());
    auto walked = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
      auto id = row.get<std::int64_t>(0);
      if (!id) return std::unexpected(id.error());
      auto path = row.get<std::string>(1);
      if (!path) return std::unexpected(path.error());
      if (!seen.contains(*path)) gone.push_back(*id);
      return {};
    });
    if (!walked) return std::unexpected(walked.error());
  }
  std::uint64_t removed = 0;
  for (std::int64_t id : gone) {
    auto del = (*conn)->execute("DELETE FROM kb_files WHERE id = ?", id);
    if (!del) return std::unexpected(del.error());
    ++removed;
  }
  if (removed > 0) delete_orphan_vectors(**conn, dim);
  return removed;
}

}  // namespace parvix::pipelines::kb
