#pragma once
// Keeps the knowledge-base tables in step with folders on disk: walks them,
// finds changed documents by SHA-256, stores their chunks with the full-text
// index, embeds the chunks into the vector table of the active dimension and
// removes the rows of files that are gone. A run first settles the embedder
// and, when it differs from the one the index was built with, empties the index.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/core/knowledge_base.hpp"
#include "parvix/pipelines/kb_chunker.hpp"
#include "parvix/pipelines/kb_embedder.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::kb {

inline constexpr std::string_view kBuiltInEmbeddingModel = "BAAI/bge-small-en-v1.5";
inline constexpr std::uint32_t kDefaultEmbeddingDim = 384;
inline constexpr std::size_t kEmbedBatchSize = 16;
inline constexpr std::string_view kPendingEmbedPrefix = "pending-embed:";
inline constexpr std::string_view kSourceUser = "user";
inline constexpr std::string_view kSourceProductHelp = "product_help";
// Larger files are not read into memory; they count as failed.
inline constexpr std::uintmax_t kMaxIndexedFileBytes = 256ull << 20;

// "kb_chunks_vec_<dim>": the vector table of one dimension.
std::string vector_table_name(std::uint32_t dim);

// What a run embeds with; no provider means chunks are stored without vectors.
struct ResolvedEmbedder {
  std::string model;
  ai::LocalProviderPtr provider;
  std::uint32_t dim = kDefaultEmbeddingDim;
};

struct IndexReport {
  std::uint64_t scanned = 0;
  std::uint64_t indexed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t failed = 0;
  std::uint64_t removed = 0;
  std::uint64_t chunks = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_chunks = 0;

  bool operator==(const IndexReport&) const = default;
};

struct IndexProgress {
  enum class Kind : std::uint8_t { Started, File, Pruning, Done };
  Kind kind = Kind::Started;
  std::vector<std::string> folders;  // Started
  std::uint64_t scanned = 0;         // File
  std::uint64_t chunks = 0;          // File
  std::string path;                  // File
  IndexReport report;                // Done
};

using ProgressFn = std::function<void(const IndexProgress&)>;

struct IndexError {
  enum class Kind : std::uint8_t { Db, Io, Extract };
  Kind kind = Kind::Db;
  std::string message;

  // The message; an extraction error reads "extract failed: <message>".
  std::string text() const;
};

template <class T>
using IndexResult = std::expected<T, IndexError>;

struct FileOutcome {
  bool unchanged = false;
  std::size_t chunks = 0;  // when indexed
};

// The dimension of the model's vectors, measured by embedding "."; none when
// the request fails or answers no vector.
std::optional<std::uint32_t> probe_embedding_dim(ai::LocalProvider& provider, std::string_view model);

// Whole seconds since the epoch; 0 when unreadable or before 1970.
std::int64_t file_mtime_unix(const std::filesystem::path& path);

class Indexer {
 public:
  Indexer(store::ValidatedStore store, EmbedderChoice choice) : store_(std::move(store)), choice_(std::move(choice)) {}

  // The choice turned into a model, a provider and a dimension (catalog, then a probe, else 384).
  ResolvedEmbedder resolve_embedder() const;
  // Records the model and dimension in the settings; a change from the recorded
  // ones drops the old vector table and empties the index first.
  void reconcile_active_embedder(const ResolvedEmbedder& embedder) const;

  IndexResult<IndexReport> index_folders_inner(const std::vector<std::string>& folders,
                                               const std::vector<std::string>& include,
                                               const std::vector<std::string>& exclude, std::string_view source,
                                               const ProgressFn& progress = {}) const;
  // The user's folders and patterns, source "user".
  IndexResult<IndexReport> index_folders_with_progress(const core::KnowledgeBaseConfig& config,
                                                       const ProgressFn& progress) const;

  IndexResult<FileOutcome> index_one_file(const std::filesystem::path& path, const ResolvedEmbedder& embedder,
                                          std::string_view source) const;
  IndexResult<std::size_t> upsert_file_and_chunks(const std::string& path_text, const std::string& hash,
                                                  std::uint64_t size, std::int64_t mtime,
                                                  const std::vector<Chunk>& chunks, const ResolvedEmbedder& embedder,
                                                  std::string_view source) const;
  // True when every chunk got its vector.
  bool embed_and_store(const std::vector<std::int64_t>& ids, const std::vector<std::string>& texts,
                       const ResolvedEmbedder& embedder) const;
  // Deletes the source's rows whose path was not seen; the number deleted.
  store::StoreResult<std::uint64_t> prune_missing(std::string_view source,
                                                  const std::unordered_set<std::string>& seen,
                                                  std::uint32_t dim) const;

 private:
  store::ValidatedStore store_;
  EmbedderChoice choice_;
};

}  // namespace parvix::pipelines::kb
