// Knowledge-base indexing runs: walk, change test, embedding batches, pruning
// and the embedder reconcile.
#include "parvix/pipelines/kb_indexer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kb_fixture.hpp"
#include "parvix/ai/embedded_provider.hpp"
#include "parvix/pipelines/kb_files.hpp"
#include "parvix/pipelines/kb_retriever.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/sample_documents.hpp"

namespace parvix::pipelines::test {
namespace {

namespace fs = std::filesystem;
using parvix::testing::LogCapture;

// Paragraphs of distinct words, about two chunks each.
std::string long_text(std::size_t paragraphs) {
  std::string out;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    for (int w = 0; w < 300; ++w) out += "word" + std::to_string(p) + "x" + std::to_string(w) + " ";
    out += "\n\n";
  }
  return out;
}

class KbIndexerTest : public KbTest {
 protected:
  std::int64_t vectors(std::uint32_t dim = 384) {
    return count("SELECT COUNT(*) FROM " + kb::vector_table_name(dim));
  }
  std::string stored_hash(const fs::path& p) {
    return scalar<std::string>("SELECT sha256 FROM kb_files WHERE path = ?", p.string()).value_or("");
  }
  bool table_exists(const std::string& name) {
    return count("SELECT COUNT(*) FROM sqlite_master WHERE name = '" + name + "'") > 0;
  }
};

TEST_F(KbIndexerTest, FirstRunIndexesCandidatesSecondRunFindsThemUnchanged) {
  use_local_model("hash-384");
  write("a.md", "# Pricing\n\nQ3 pricing plan for the renewal.");
  write("notes/b.md", long_text(3));
  write("notes/deep/c.txt", "Security review notes.");
  write("deck.pdf", parvix::testing::minimal_pdf({"Board deck summary", "Expansion targets"}));
  write(".draft.md", "not yet");
  write(".hidden/x.md", "hidden folder");
  write("data.csv", "a,b");
  fs::create_symlink(folder_ / "a.md", folder_ / "link.md");
  fs::create_directory_symlink(folder_ / "notes", folder_ / "linked-notes");

  std::vector<kb::IndexProgress::Kind> events;
  auto first = indexer().index_folders_inner({folder()}, {}, {}, kb::kSourceUser,
                                             [&](const kb::IndexProgress& p) { events.push_back(p.kind); });
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->scanned, 4u);
  EXPECT_EQ(first->indexed, 4u);
  EXPECT_EQ(first->failed, 0u);
  EXPECT_GT(first->chunks, 4u);
  EXPECT_EQ(first->total_files, 4u);
  EXPECT_EQ(first->total_chunks, first->chunks);
  EXPECT_EQ(vectors(), static_cast<std::int64_t>(first->chunks));  // one vector per chunk
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE sha256 LIKE 'pending-embed:%'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE path LIKE '%draft%' OR path LIKE '%hidden%' "
                  "OR path LIKE '%link%'"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_chunks WHERE content LIKE '%Expansion targets%'"), 1);
  EXPECT_EQ(stored_hash(folder_ / "a.md"), kb::hex_sha256("# Pricing\n\nQ3 pricing plan for the renewal."));
  using K = kb::IndexProgress::Kind;
  EXPECT_EQ(events, (std::vector<K>{K::Started, K::File, K::File, K::File, K::File, K::Pruning, K::Done}));

  auto s = settings();
  EXPECT_EQ(s.knowledge_base.active_embedding_model, "hash-384");
  EXPECT_EQ(s.knowledge_base.active_embedding_dim, 384u);

  const auto second = run({folder()});
  EXPECT_EQ(second.scanned, 4u);
  EXPECT_EQ(second.unchanged, 4u);
  EXPECT_EQ(second.indexed, 0u);
  EXPECT_EQ(second.chunks, 0u);
  EXPECT_EQ(second.total_chunks, first->total_chunks);
}

TEST_F(KbIndexerTest, MissingFolderPrunesItsRowsAndOversizedFileFailsUnread) {
  use_local_model("hash-384");
  parvix::testing::TempDir other("parvix-kb-other");
  other.write("gone.md", "A file in a folder that will vanish.");
  const auto big = write("big.txt", "small for now");
  write("keep.md", "Kept file.");
  auto first = run({folder(), other.path().string()});
  EXPECT_EQ(first.indexed, 3u);

  fs::remove_all(other.path());
  fs::resize_file(big, 300ull << 20);  // sparse: no data is written
  LogCapture logs;
  const auto second = run({folder(), other.path().string()});
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "kb: folder does not exist; skipping folder=" + other.path().string()));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "kb: failed to index file path=" + big.string()));
  EXPECT_EQ(second.failed, 1u);
  EXPECT_EQ(second.unchanged, 1u);
  EXPECT_EQ(second.removed, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE path LIKE '%gone.md'"), 0);
  // The failed file keeps its earlier rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_chunks c JOIN kb_files f ON f.id = c.file_id "
                  "WHERE f.path LIKE '%big.txt' AND c.content = 'small for now'"),
            1);
}

TEST_F(KbIndexerTest, IncompleteEmbeddingLeavesTheFilePendingUntilTheNextRun) {
  struct Case {
    std::string name;
    Faults faults;
    std::int64_t vectors_after_first;
  };
  // 20 chunks: batches of 16 and 4.
  std::string text;
  for (int w = 0; kb::chunk_text(text).size() < 20; ++w) text += "word" + std::to_string(w) + " ";
  for (const Case& c : {Case{"second batch fails", {.fail_call = 2}, 16},
                        Case{"15 vectors for 16 texts", {.short_call = 1}, 15 + 4},
                        Case{"a wrong-length vector in the batch", {.wrong_len_call = 1}, 0}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store::kb::schema::ensure_schema(*store().pool(), 384));
    exec("DELETE FROM kb_files");
    use_local_model("hash-384");
    const auto file = write("long.md", text);
    faults_ = c.faults;
    calls_ = 0;
    LogCapture logs;
    const auto first = run({folder()});
    ASSERT_EQ(first.chunks, 20u);
    EXPECT_EQ(first.indexed, 1u);
    EXPECT_EQ(vectors(), c.vectors_after_first);
    EXPECT_EQ(stored_hash(file), "pending-embed:" + kb::hex_sha256(text));
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "kb: embeddings unavailable; marked file for re-embed on next scan"));

    faults_ = {};
    const auto second = run({folder()});
    EXPECT_EQ(second.indexed, 1u);
    EXPECT_EQ(second.unchanged, 0u);
    EXPECT_EQ(vectors(), 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + kb::vector_table_name(384) +
                    " WHERE id NOT IN (SELECT id FROM kb_chunks)"),
              0);
    EXPECT_EQ(stored_hash(file), kb::hex_sha256(text));
  }
}

TEST_F(KbIndexerTest, ThreeBatchesWithTheSecondFailingKeepTheFirstSixteenVectors) {
  use_local_model("hash-384");
  kb::Indexer idx = indexer();
  const kb::ResolvedEmbedder embedder = idx.resolve_embedder();
  ASSERT_EQ(embedder.dim, 384u);
  ASSERT_TRUE(store::kb::schema::ensure_schema(*store().pool(), 384));
  std::vector<kb::Chunk> chunks;
  for (int i = 0; i < 40; ++i) chunks.push_back({"chunk text " + std::to_string(i), 0, 10});
  faults_ = {.fail_call = 2};
  auto written = idx.upsert_file_and_chunks("/kb/forty.md", "abc", 10, 0, chunks, embedder, kb::kSourceUser);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, 40u);
  EXPECT_EQ(calls_.load(), 2);  // the third batch is not attempted
  EXPECT_EQ(vectors(), 16);
  EXPECT_EQ(scalar<std::string>("SELECT sha256 FROM kb_files WHERE path = '/kb/forty.md'"), "pending-embed:abc");
}

TEST_F(KbIndexerTest, ChangedEmbedderEmptiesTheIndexAndKeepsSettingsSavedMeanwhile) {
  use_local_model("hash-384");
  parvix::testing::TempDir help("parvix-kb-help");
  help.write("help.md", "How to connect a mailbox.");
  write("a.md", "Q3 pricing plan.");
  run({folder()});
  run({help.path().string()}, kb::kSourceProductHelp);
  ASSERT_TRUE(table_exists("kb_chunks_vec_384"));
  ASSERT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE source = 'product_help'"), 1);

  // Another program saves a setting while the reconcile runs: the first row
  // deletion of the reconcile stands in for "meanwhile".
  exec("CREATE TRIGGER meanwhile AFTER DELETE ON kb_files BEGIN "
       "UPDATE settings SET value = json_set(value, '$.knowledge_base.top_k', 9) WHERE key = 'onboarding_settings'; "
       "END");
  use_local_model("hash-768");
  LogCapture logs;
  const auto report = run({folder()});
  EXPECT_TRUE(logs.contains(spdlog::level::info, "kb: probed embedding dim (unknown to catalog) model=hash-768 dim=768"));
  EXPECT_TRUE(logs.contains(spdlog::level::info,
                            "kb: embedding provider changed; dropping old vec table and reindexing from scratch "
                            "prior_dim=384 new_dim=768 prior_model=hash-384 new_model=hash-768"));
  EXPECT_FALSE(table_exists("kb_chunks_vec_384"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE source = 'product_help'"), 0);
  EXPECT_EQ(report.indexed, 1u);
  EXPECT_EQ(report.unchanged, 0u);
  EXPECT_EQ(report.total_files, 1u);
  EXPECT_EQ(vectors(768), static_cast<std::int64_t>(report.chunks));
  auto s = settings();
  EXPECT_EQ(s.knowledge_base.active_embedding_dim, 768u);
  EXPECT_EQ(s.knowledge_base.active_embedding_model, "hash-768");
  EXPECT_EQ(s.knowledge_base.top_k, 9u);
}

TEST_F(KbIndexerTest, BuiltInEngineUnavailableIndexesChunksOnly) {
  ai::set_default_embedding_engine(nullptr);
  write("a.md", "Q3 pricing plan for the renewal.");
  write("b.md", "Security review.");
  LogCapture logs;
  const auto report = run({folder()});
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "kb: embedded provider unavailable; indexing without vectors"));
  EXPECT_EQ(report.indexed, 2u);
  EXPECT_EQ(report.chunks, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM kb_files WHERE sha256 LIKE 'pending-embed:%'"), 0);
  EXPECT_EQ(vectors(), 0);
  EXPECT_EQ(settings().knowledge_base.active_embedding_model, "BAAI/bge-small-en-v1.5");
  EXPECT_EQ(run({folder()}).unchanged, 2u);

  auto hits = kb::retrieve(store(), "pricing", 6);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].content, "Q3 pricing plan for the renewal.");
}

TEST_F(KbIndexerTest, PatternsSingleFileFoldersAndEmptyText) {
  use_local_model("hash-384");
  const auto keep = write("keep/plan.md", "Plan.");
  write("skip/plan.md", "Skipped.");
  write("empty.md", "   \n  ");
  auto report = indexer().index_folders_inner({folder()}, {".md"}, {"/skip/"}, kb::kSourceUser);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->scanned, 2u);
  EXPECT_EQ(count("SELECT chunk_count FROM kb_files WHERE path LIKE '%empty.md'"), 0);
  EXPECT_EQ(run({folder()}).unchanged, 2u);  // the empty file is not extracted again

  // A folder entry naming one file; the rest of the source is pruned.
  const auto single = run({keep.string()});
  EXPECT_EQ(single.unchanged, 1u);
  EXPECT_EQ(single.removed, 2u);

  // A folder whose own name is hidden is not walked, and its earlier rows go.
  write(".notes/n.md", "Note.");
  const auto skipped = run({(folder_ / ".notes").string()});
  EXPECT_EQ(skipped.scanned, 0u);
  EXPECT_EQ(skipped.removed, 1u);
  EXPECT_EQ(skipped.total_files, 0u);
}

TEST(KbSchema, WithoutTheVectorModuleThereIsNoVectorTable) {
  parvix::testing::TempDir dir;
  store::PoolOptions options;
  options.connection.path = (dir / "plain.db").string();
  options.connection.load_vec_extension = false;
  auto pool = store::Pool::open(options);
  ASSERT_TRUE(pool) << pool.error().text();
  ASSERT_TRUE(store::kb::schema::ensure_schema(**pool, 384));
  ASSERT_TRUE(store::kb::schema::ensure_schema(**pool, 384));
  auto conn = (*pool)->acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(*(*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'kb_chunks_vec_%'"), 0);
  EXPECT_EQ(*(*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE name = 'kb_chunks_fts'"), 1);
}

}  // namespace
}  // namespace parvix::pipelines::test
