// Embedding generation, the embedding route, the hash-encoder writers and the
// passage vectors, against a migrated store and the fake OpenAI server.
#include "parvix/pipelines/vector_search.hpp"

#include <atomic>

#include "embedding_fixture.hpp"
#include "parvix/ai/embedded_provider.hpp"
#include "parvix/ai/provider_factory.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/content_chunks.hpp"
#include "parvix/pipelines/embedding_route.hpp"
#include "parvix/pipelines/kb_chunker.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/vectors.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::pipelines::vector_search {
namespace {

using ai::LocalProviderKind;
using embedding_route::EmbeddingRoute;
using testing::FakeOpenAiServer;
using testing::ScriptedAnswer;

// An in-process engine whose models give every text the vector {7, 7, 7}.
class SevensEngine final : public ai::EmbeddingEngine {
 public:
  std::string short_name() const override { return "sevens"; }
  std::expected<std::shared_ptr<ai::EmbeddingModel>, std::string> create_model(ai::EmbeddedModelId) override {
    struct Model final : ai::EmbeddingModel {
      std::expected<std::vector<std::vector<float>>, std::string> embed(const std::vector<std::string>& t) override {
        return std::vector<std::vector<float>>(t.size(), std::vector<float>{7, 7, 7});
      }
    };
    return std::make_shared<Model>();
  }
};

ai::LocalProviderPtr provider_for(LocalProviderKind kind, const std::string& base_url) {
  ai::LocalProviderConfig c;
  c.kind = kind;
  c.model = "m";
  c.base_url = base_url;
  c.api_key = "sk-test";
  c.connect_timeout_secs = 5;
  c.timeout_secs = 30;
  c.is_cloud = true;
  auto p = ai::create_shared_provider(c);
  EXPECT_TRUE(p) << p.error().text();
  return p ? *p : nullptr;
}

ScriptedAnswer answer(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

std::size_t embedding_requests(const FakeOpenAiServer& server) {
  std::size_t n = 0;
  for (const auto& r : server.requests())
    if (r.target.find("/embeddings") != std::string::npos) ++n;
  return n;
}

TEST(EmbeddingModelDim, HashEncoderModelIds) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {" local-hash-bow-v1 ", 384},   {"local-hash-bow-v1-1024", 1024}, {"local-hash-bow-v1-+512", 512},
      {"local-hash-bow-v1-0", 0},     {"local-hash-bow-v1-", std::nullopt}, {"local-hash-bow-v1-+", std::nullopt},
      {"local-hash-bow-v1--5", std::nullopt}, {"local-hash-bow-v1-12a", std::nullopt},
      {"local-hash-bow-v1-99999999999999999999999", std::nullopt}, {"local-hash-bow-v1x", std::nullopt},
      {"", std::nullopt},             {"text-embedding-3-small", std::nullopt},
  };
  for (const auto& [name, dim] : cases) EXPECT_EQ(parse_local_dense_model_dim(name), dim) << name;
}

TEST(EmbeddingRouteTest, Routes) {
  using embedding_route::resolve_embedding_route;
  const auto builtin = embedding_route::builtin_embedding_route();
  EXPECT_EQ(builtin, (EmbeddingRoute{"BAAI/bge-small-en-v1.5", std::nullopt, LocalProviderKind::Embedded}));
  const std::optional<std::string> url = "https://api.example.test/v1";
  struct Case {
    LocalProviderKind kind;
    std::optional<std::string> url, model;
    std::optional<EmbeddingRoute> route;
  };
  const std::vector<Case> cases = {
      {LocalProviderKind::LlamaCpp, url, "text-embedding-3-small", builtin},
      {LocalProviderKind::Ollama, std::nullopt, std::nullopt, builtin},
      {LocalProviderKind::Lemonade, std::nullopt, " ", builtin},
      {LocalProviderKind::OpenAi, std::nullopt, std::nullopt, std::nullopt},
      {LocalProviderKind::Embedded, std::nullopt, std::nullopt, std::nullopt},
      {LocalProviderKind::OpenAi, url, " m ", EmbeddingRoute{"m", url, LocalProviderKind::OpenAi}},
      {LocalProviderKind::Ollama, std::nullopt, "nomic-embed-text",
       EmbeddingRoute{"nomic-embed-text", std::nullopt, LocalProviderKind::Ollama}},
      {LocalProviderKind::OpenAi, url, "BAAI/bge-small-en-v1.5", builtin},
      {LocalProviderKind::AzureOpenAi, url, "BAAI/bge-small-en-v1.5", builtin},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_embedding_route(c.kind, c.url, c.model), c.route) << c.model.value_or("-");
}

TEST(GenerateEmbedding, HashModelAndProviderPaths) {
  FakeOpenAiServer server;
  auto openai = provider_for(LocalProviderKind::OpenAi, server.base_url());
  ASSERT_TRUE(openai);

  auto hashed = generate_embedding("pricing review", *openai, " local-hash-bow-v1 ");
  ASSERT_TRUE(hashed);
  EXPECT_EQ(*hashed, local_dense::embed_text("pricing review", 384));
  EXPECT_EQ(embedding_requests(server), 0u);

  auto v = generate_embedding("hello", *openai, " text-embedding-3-small");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{0, 5}));
  EXPECT_NE(server.requests().back().body.find(R"("model":" text-embedding-3-small")"), std::string::npos);

  server.scripted().push(answer(
      200, R"({"object":"list","data":[{"object":"embedding","index":1,"embedding":[9]},)"
           R"({"object":"embedding","index":0,"embedding":[1]}],"model":"m"})"));
  EXPECT_EQ(generate_embedding("x", *openai, "m").value(), std::vector<float>{9});

  server.scripted().push(answer(200, R"({"object":"list","data":[],"model":"m"})"));
  auto empty = generate_embedding("x", *openai, "m");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Vectorization error: No embedding returned");

  // A failing provider is neither retried nor replaced.
  const auto before = embedding_requests(server);
  server.scripted().push(answer(503, "down"));
  auto failed = generate_embedding("x", *openai, "m");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PipelineErrorKind::Vectorization);
  EXPECT_TRUE(failed.error().text().starts_with("Vectorization error: Embedding generation failed: "))
      << failed.error().text();
  EXPECT_NE(failed.error().text().find("down"), std::string::npos);
  EXPECT_EQ(embedding_requests(server), before + 1);
}

TEST(GenerateEmbedding, ProviderWithoutEmbeddingsTakesTheInProcessModel) {
  FakeOpenAiServer server;
  auto gemini = provider_for(LocalProviderKind::GoogleGemini, server.base_url());
  ASSERT_TRUE(gemini);
  ASSERT_FALSE(gemini->supports_embeddings());

  ai::set_default_embedding_engine(nullptr);
  auto unavailable = generate_embedding("x", *gemini, "embedding-001");
  ASSERT_FALSE(unavailable);
  EXPECT_TRUE(unavailable.error().text().starts_with("Vectorization error: Failed to initialize Embedded fallback: "))
      << unavailable.error().text();

  ai::set_default_embedding_engine(std::make_shared<SevensEngine>());
  auto v = generate_embedding("x", *gemini, "embedding-001");
  ai::set_default_embedding_engine(nullptr);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (std::vector<float>{7, 7, 7}));
  EXPECT_EQ(embedding_requests(server), 0u);
}

class LocalWritersTest : public test::EmbeddingStoreTest {
 protected:
  void SetUp() override {
    EmbeddingStoreTest::SetUp();
    reset_hash_bow_fallback_surfaced_for_tests();
  }

  std::vector<std::tuple<std::string, std::string, std::string, std::string, std::int64_t>> telemetry() {
    const auto& pool = store().telemetry_pool() ? store().telemetry_pool() : store().pool();
    auto conn = pool->acquire();
    EXPECT_TRUE(conn);
    std::vector<std::tuple<std::string, std::string, std::string, std::string, std::int64_t>> rows;
    auto st = (*conn)->prepare(
        "SELECT kind, level, source, message, occurred_at FROM telemetry_events WHERE kind = 'embedding_degraded'");
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->for_each([&](const store::Row& r) {
      rows.emplace_back(r.get<std::string>(0).value(), r.get<std::string>(1).value(), r.get<std::string>(2).value(),
                        r.get<std::string>(3).value(), r.get<std::int64_t>(4).value());
    }));
    return rows;
  }

  std::int64_t chunk_rows(std::string_view kind, std::string_view id) {
    return scalar<std::int64_t>("SELECT COUNT(*) FROM content_chunk_vectors WHERE entity_kind = ? AND entity_id = ?",
                                std::string(kind), std::string(id))
        .value_or(-1);
  }

  static std::string long_text(std::string_view word, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) out += std::string(word) + std::to_string(i) + (i % 12 == 11 ? ". " : " ");
    return out;
  }
};

TEST_F(LocalWritersTest, MailsWarnOnceWithOneTelemetryRow) {
  add_mail(1, "A", std::nullopt, "a@x.com", std::nullopt);
  add_mail(2, "B", std::nullopt, "a@x.com", std::nullopt);
  testing::LogCapture logs;
  ASSERT_TRUE(generate_and_store_local_embedding(store(), 1, "renewal pricing", 384));
  ASSERT_TRUE(generate_and_store_local_embedding(store(), 2, long_text("budget", 1200), 384));
  EXPECT_EQ(logs.count("hash bag-of-words fallback encoder"), 1u);
  const auto rows = telemetry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::make_tuple(std::string("embedding_degraded"), std::string("warn"),
                                     std::string("vector_search"),
                                     std::string(R"({"entity":"email","model":"local-hash-bow-v1-384"})"), kNow));
  EXPECT_EQ(scalar<std::string>("SELECT model_id FROM email_vectors_raw WHERE email_id = 1"), "local-hash-bow-v1-384");
  const auto blob = scalar<store::Blob>("SELECT embedding FROM email_vectors_raw WHERE email_id = 1");
  ASSERT_TRUE(blob);
  EXPECT_EQ(store::decode_embedding(*blob), local_dense::embed_text("renewal pricing", 384));
  // The short mail has no passages; the long one has them, from the hash encoder.
  EXPECT_EQ(chunk_rows("email", "1"), 0);
  EXPECT_GE(chunk_rows("email", "2"), 2);
  EXPECT_EQ(scalar<std::string>("SELECT DISTINCT embed_model FROM content_chunk_vectors"), "local-hash-bow-v1-384");
}

TEST_F(LocalWritersTest, DocumentFirstNamesTheDocumentAndPassagesComeFromTheTranscript) {
  add_document("doc-1", "Call", std::nullopt, std::nullopt);
  const std::string transcript = long_text("rollout", 1500);
  add_transcript("doc-1", transcript);
  ASSERT_TRUE(generate_and_store_local_embedding_for_doc(store(), "doc-1", "short summary of the call", 10));
  add_mail(5, "M", std::nullopt, "a@x.com", std::nullopt);
  ASSERT_TRUE(generate_and_store_local_embedding(store(), 5, "mail", 384));
  const auto rows = telemetry();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<3>(rows[0]), R"({"entity":"document","model":"local-hash-bow-v1-384"})");

  EXPECT_EQ(scalar<std::string>("SELECT model_id FROM document_vectors_raw WHERE doc_id = 'doc-1'"),
            "local-hash-bow-v1-64");
  EXPECT_EQ(scalar<std::int64_t>("SELECT embedding_dim FROM document_vectors_raw WHERE doc_id = 'doc-1'"), 64);
  const auto blob = scalar<store::Blob>("SELECT embedding FROM document_vectors_raw WHERE doc_id = 'doc-1'");
  EXPECT_EQ(store::decode_embedding(*blob), local_dense::embed_text("short summary of the call", 10));
  EXPECT_GE(chunk_rows("document", "doc-1"), 2);
  EXPECT_EQ(scalar<std::string>("SELECT chunk_text FROM content_chunk_vectors WHERE chunk_idx = 0"),
            kb::chunk_text(transcript)[0].text);
  EXPECT_EQ(scalar<std::int64_t>("SELECT dim FROM content_chunk_vectors WHERE chunk_idx = 0"), 64);
}

TEST_F(LocalWritersTest, WideDimensionAndStoreFailure) {
  add_mail(1, "M", std::nullopt, "a@x.com", std::nullopt);
  add_mail(2, "M", std::nullopt, "a@x.com", std::nullopt);
  ASSERT_TRUE(generate_and_store_local_embedding(store(), 1, "x", 10000));
  EXPECT_EQ(scalar<std::string>("SELECT model_id FROM email_vectors_raw WHERE email_id = 1"), "local-hash-bow-v1-4096");

  exec("DROP TABLE email_vectors_raw");
  auto failed = generate_and_store_local_embedding(store(), 2, long_text("w", 1500), 384);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PipelineErrorKind::Persistence);
  EXPECT_TRUE(failed.error().text().starts_with("Persistence error: ")) << failed.error().text();
  EXPECT_EQ(chunk_rows("email", "2"), 0);
}

class ContentChunksTest : public LocalWritersTest {};

TEST_F(ContentChunksTest, LengthThresholdHashCheckAndReplacement) {
  using content_chunks::HashEmbedder;
  using content_chunks::store_content_chunk_vectors_best_effort;
  const std::string short_text = "  " + std::string(5999, 'a') + "  ";
  store_content_chunk_vectors_best_effort(store(), "email", "1", short_text, HashEmbedder{32});
  EXPECT_EQ(chunk_rows("email", "1"), 0);

  const std::string long_one = std::string(6000, 'a');
  store_content_chunk_vectors_best_effort(store(), "email", "1", long_one, HashEmbedder{32});
  EXPECT_EQ(chunk_rows("email", "1"), 4);
  EXPECT_EQ(scalar<std::string>("SELECT embed_model FROM content_chunk_vectors LIMIT 1"), "local-hash-bow-v1-64");
  EXPECT_EQ(scalar<std::string>("SELECT doc_hash FROM content_chunk_vectors LIMIT 1"),
            content_chunks::doc_hash(long_one));

  // A shorter text replaces all rows; a text under the threshold drops them.
  store_content_chunk_vectors_best_effort(store(), "email", "1", std::string(3700, 'b') + std::string(2400, 'c'),
                                          HashEmbedder{384});
  EXPECT_EQ(chunk_rows("email", "1"), 4);
  store_content_chunk_vectors_best_effort(store(), "email", "1", "short", HashEmbedder{384});
  EXPECT_EQ(chunk_rows("email", "1"), 0);

  // Multi-byte characters count as characters.
  std::string cjk;
  for (int i = 0; i < 6000; ++i) cjk += "語";
  store_content_chunk_vectors_best_effort(store(), "document", "d", cjk, HashEmbedder{384});
  EXPECT_EQ(chunk_rows("document", "d"), 4);
}

TEST_F(ContentChunksTest, ProviderIsCalledOnceForUnchangedTextAndAFailureKeepsTheRows) {
  using content_chunks::ProviderEmbedder;
  using content_chunks::store_content_chunk_vectors_best_effort;
  FakeOpenAiServer server;
  auto openai = provider_for(LocalProviderKind::OpenAi, server.base_url());
  const std::string text = long_text("deal", 1500);
  store_content_chunk_vectors_best_effort(store(), "email", "9", text, ProviderEmbedder{openai, "m"});
  const auto rows = chunk_rows("email", "9");
  ASSERT_GE(rows, 3);
  EXPECT_EQ(embedding_requests(server), static_cast<std::size_t>(rows));
  store_content_chunk_vectors_best_effort(store(), "email", "9", "\n " + text + " \n", ProviderEmbedder{openai, "m"});
  EXPECT_EQ(embedding_requests(server), static_cast<std::size_t>(rows));

  testing::LogCapture logs;
  server.scripted().push(answer(200, R"({"object":"list","data":[{"index":0,"embedding":[1]}],"model":"m"})"));
  server.scripted().push(answer(200, R"({"object":"list","data":[{"index":0,"embedding":[1]}],"model":"m"})"));
  server.scripted().push(answer(500, "boom"));
  store_content_chunk_vectors_best_effort(store(), "email", "9", text + " changed", ProviderEmbedder{openai, "m"});
  EXPECT_EQ(chunk_rows("email", "9"), rows);
  EXPECT_EQ(scalar<std::string>("SELECT embed_model FROM content_chunk_vectors LIMIT 1"), "m");
  EXPECT_EQ(scalar<std::string>("SELECT doc_hash FROM content_chunk_vectors LIMIT 1"), content_chunks::doc_hash(core::unicode::trim(text)));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "Content chunk vector storage failed (whole-document vector "
                                                 "unaffected) entity_kind=email entity_id=9"));
}

TEST_F(ContentChunksTest, FullTranscriptText) {
  add_document("d1", "t", std::nullopt, std::nullopt);
  add_transcript("d1", " \n  ");
  add_document("d2", "t", std::nullopt, std::nullopt);
  add_transcript("d2", " Hello ");
  EXPECT_EQ(content_chunks::fetch_full_transcript_text(store(), "d1"), std::nullopt);
  EXPECT_EQ(content_chunks::fetch_full_transcript_text(store(), "d2"), " Hello ");
  EXPECT_EQ(content_chunks::fetch_full_transcript_text(store(), "none"), std::nullopt);
}

}  // namespace
}  // namespace parvix::pipelines::vector_search
