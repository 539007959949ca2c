#include "parvix/ai/embedded_provider.hpp"

#include <gtest/gtest.h>

#include "fake_embedding_engine.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::ai {
namespace {

using test::FakeEmbeddingEngine;
using V = std::vector<std::string>;

LocalProviderConfig embedded_config(std::string model) {
  LocalProviderConfig c;
  c.kind = LocalProviderKind::Embedded;
  c.model = std::move(model);
  return c;
}

TEST(EmbeddedModelNames, CanonicalNames) {
  struct Case {
    std::string requested;
    std::string_view canonical;
    std::size_t dims;
  };
  for (const auto& c : std::vector<Case>{{"bge-base-en-v1.5", "BAAI/bge-base-en-v1.5", 768},
                                         {"  BAAI/bge-base-en-v1.5 ", "BAAI/bge-base-en-v1.5", 768},
                                         {"all-MiniLM-L6-v2", "sentence-transformers/all-MiniLM-L6-v2", 384},
                                         {"", "BAAI/bge-small-en-v1.5", 384},
                                         {"bge-small-en-v1.5", "BAAI/bge-small-en-v1.5", 384},
                                         {"BAAI/BGE-BASE-EN-V1.5", "BAAI/bge-small-en-v1.5", 384},
                                         {"text-embedding-3-small", "BAAI/bge-small-en-v1.5", 384}}) {
    auto m = canonical_embedded_model(c.requested);
    EXPECT_EQ(m.name, c.canonical) << c.requested;
    EXPECT_EQ(m.dimensions, c.dims) << c.requested;
  }
}

TEST(EmbeddedProviderTest, ConstructionLogsOnlyForOtherNames) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  testing::LogCapture logs;
  for (auto name : {"", "BAAI/bge-small-en-v1.5"}) ASSERT_TRUE(EmbeddedProvider::create(embedded_config(name), engine));
  EXPECT_TRUE(logs.lines().empty());
  auto alias = EmbeddedProvider::create(embedded_config("bge-base-en-v1.5"), engine).value();
  EXPECT_EQ(alias->model(), "BAAI/bge-base-en-v1.5");
  EXPECT_TRUE(logs.contains(spdlog::level::debug, "requested=bge-base-en-v1.5 canonical=BAAI/bge-base-en-v1.5"));
  auto other = EmbeddedProvider::create(embedded_config("text-embedding-3-small"), engine).value();
  EXPECT_EQ(other->model(), "BAAI/bge-small-en-v1.5");
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "requested=text-embedding-3-small using=BAAI/bge-small-en-v1.5"));
  EXPECT_EQ(engine->creations, 0);
}

TEST(EmbeddedProviderTest, EmbedsInInputOrderWithItsOwnModel) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  auto p = EmbeddedProvider::create(embedded_config(""), engine).value();
  EXPECT_EQ(p->health_check(), AiResult<bool>(true));
  EXPECT_FALSE(p->loaded());

  auto e = p->embeddings({"text-embedding-3-small", V{"a", "bb", "ccc"}});
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->object, "list");
  EXPECT_EQ(e->model, "BAAI/bge-small-en-v1.5");
  EXPECT_FALSE(e->usage);
  ASSERT_EQ(e->data.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(e->data[i].index, i);
    EXPECT_EQ(e->data[i].object, "embedding");
    ASSERT_EQ(e->data[i].embedding.size(), 384u);
    EXPECT_EQ(e->data[i].embedding[i + 1], 1.0f);
  }
  auto one = p->embeddings({"", std::string("x")});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->data.size(), 1u);
  auto none = p->embeddings({"", V{}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->data.empty());
  EXPECT_EQ(engine->creations, 1);  // loaded once, then shared
  EXPECT_EQ(engine->embed_calls, 3);
}

TEST(EmbeddedProviderTest, FailedLoadIsRetriedAndTheDefaultEngineSaysNotAvailable) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  engine->failures_left = 1;
  auto p = EmbeddedProvider::create(embedded_config(""), engine).value();
  auto failed = p->embeddings({"", std::string("x")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Embedded: Failed to initialise the embedding engine: model files missing");
  EXPECT_FALSE(p->loaded());
  EXPECT_TRUE(p->embeddings({"", std::string("x")}));

  auto plain = EmbeddedProvider::create(embedded_config(""), unavailable_embedding_engine()).value();
  auto unavailable = plain->embeddings({"", std::string("x")});
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().provider_name(), "Embedded");
  EXPECT_NE(unavailable.error().message().find("not available"), std::string::npos);
  EXPECT_EQ(plain->list_models(),
            AiResult<std::vector<ModelInfo>>(std::vector<ModelInfo>{{"BAAI/bge-small-en-v1.5", "model", "onnxruntime", std::nullopt}}));
}

TEST(EmbeddedProviderTest, AnEngineThatLosesVectorsIsAnError) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  engine->wrong_count = true;
  auto p = EmbeddedProvider::create(embedded_config(""), engine).value();
  auto e = p->embeddings({"", V{"a", "b"}});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().provider_name(), "Embedded");
}

TEST(EmbeddedProviderTest, ChatIsRefused) {
  auto p = EmbeddedProvider::create(embedded_config(""), std::make_shared<FakeEmbeddingEngine>()).value();
  EXPECT_EQ(p->chat_completions({}).error().text(), "Embedded: Chat completions not supported by embedded provider");
  EXPECT_EQ(p->chat_completions_stream({}).error().text(),
            "Embedded: Chat completions not supported by embedded provider");
  EXPECT_TRUE(p->supports_embeddings());
}

TEST(EmbeddedProviderTest, IdleModelIsDroppedAfterFifteenMinutesAndReloaded) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  testing::FakeClock clock;
  auto p = EmbeddedProvider::create(embedded_config(""), engine, clock).value();
  EXPECT_FALSE(p->drop_if_idle());  // never used
  ASSERT_TRUE(p->embeddings({"", std::string("x")}));
  EXPECT_EQ(p->last_used_unix(), 1767225600u);

  clock.advance(std::chrono::seconds(899));
  EXPECT_FALSE(p->drop_if_idle());
  EXPECT_TRUE(p->loaded());
  clock.advance(std::chrono::seconds(1));
  testing::LogCapture logs;
  EXPECT_TRUE(p->drop_if_idle());
  EXPECT_FALSE(p->loaded());
  EXPECT_EQ(p->last_used_unix(), 0u);
  EXPECT_TRUE(logs.contains("idle_secs=900"));

  ASSERT_TRUE(p->embeddings({"", std::string("x")}));
  EXPECT_EQ(engine->creations, 2);
  EXPECT_TRUE(logs.contains("loaded the embedding model"));
}

TEST(EmbeddedProviderTest, SingletonIsSharedByConcurrentCallers) {
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  set_default_embedding_engine(engine);
  std::vector<std::shared_ptr<EmbeddedProvider>> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got) threads.emplace_back([&slot] { slot = EmbeddedProvider::get_singleton().value(); });
  for (auto& t : threads) t.join();
  for (const auto& p : got) EXPECT_EQ(p.get(), got.front().get());
  EXPECT_EQ(got.front()->model(), "BAAI/bge-small-en-v1.5");
  ASSERT_TRUE(got.front()->embeddings({"", std::string("x")}));
  EXPECT_EQ(engine->creations, 1);
  set_default_embedding_engine(nullptr);
}

TEST(EmbeddedProviderTest, SingletonSaysAtOnceWhenTheEngineCannotRunAndRemembersIt) {
  set_default_embedding_engine(nullptr);
  auto first = EmbeddedProvider::get_singleton();
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().text().find("not available"), std::string::npos) << first.error().text();

  // An engine whose first load fails: the failure is kept, the engine not asked again.
  auto engine = std::make_shared<FakeEmbeddingEngine>();
  engine->failures_left = 1;
  set_default_embedding_engine(engine);
  auto failed = EmbeddedProvider::get_singleton();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("model files missing"), std::string::npos);
  EXPECT_FALSE(EmbeddedProvider::get_singleton());
  EXPECT_EQ(engine->creations, 0);
  EXPECT_EQ(engine->failures_left, 0);

  // A working engine loads at once and its provider is kept.
  auto working = std::make_shared<FakeEmbeddingEngine>();
  set_default_embedding_engine(working);
  auto p = EmbeddedProvider::get_singleton().value();
  EXPECT_TRUE(p->loaded());
  EXPECT_EQ(EmbeddedProvider::get_singleton().value().get(), p.get());
  EXPECT_EQ(working->creations, 1);
  set_default_embedding_engine(nullptr);
}

}  // namespace
}  // namespace parvix::ai
