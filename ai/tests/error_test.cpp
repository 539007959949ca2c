#include "parvix/ai/error.hpp"

#include <gtest/gtest.h>

#include "parvix/ai/provider.hpp"

namespace parvix::ai {
namespace {

TEST(LocalAiError, DisplaysEachKindWithItsFixedText) {
  struct Case {
    LocalAiError error;
    std::string text;
    bool has_source;
  };
  const Case cases[] = {
      {LocalAiError::not_available("no server"), "Provider not available: no server", false},
      {LocalAiError::connection("refused"), "Connection failed: refused", true},
      {LocalAiError::timeout(), "Request timed out", false},
      {LocalAiError::model_not_found("llama3"), "Model not found: llama3", false},
      {LocalAiError::invalid_config("bad"), "Invalid configuration: bad", false},
      {LocalAiError::api_error(404, "x"), "API error (404): x", false},
      {LocalAiError::parse("expected value"), "Parse error: expected value", true},
      {LocalAiError::stream("cut"), "Stream error: cut", false},
      {LocalAiError::provider("Ollama", "m"), "Ollama: m", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(c.error.source().has_value(), c.has_source) << c.text;
  }
  EXPECT_EQ(LocalAiError::connection("refused").source(), "refused");
  EXPECT_EQ(LocalAiError::api_error(65535, "").text(), "API error (65535): ");
}

TEST(LocalAiError, DebugFormNamesTheKindAndItsFields) {
  EXPECT_EQ(LocalAiError::api_error(503, "busy").debug(), R"(ApiError { status: 503, message: "busy" })");
  EXPECT_EQ(LocalAiError::provider("Jorv AI", "m").debug(), R"(Provider { provider: "Jorv AI", message: "m" })");
  EXPECT_EQ(LocalAiError::model_not_found("x").debug(), R"(ModelNotFound { model_id: "x" })");
  EXPECT_EQ(LocalAiError::timeout().debug(), "Timeout");
}

// A back end that keeps every default: embeddings fail at once with its own name.
class MinimalProvider final : public LocalProvider {
 public:
  std::string name() const override { return "Jorv AI"; }
  AiResult<bool> health_check() override { return true; }
  AiResult<std::vector<ModelInfo>> list_models() override { return std::vector<ModelInfo>{}; }
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest) override {
    return fail(LocalAiError::timeout());
  }
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest) override {
    return make_item_stream({StreamEvent::delta("whole answer"), StreamEvent::done("stop")});
  }
};

TEST(LocalProvider, DefaultEmbeddingsFailWithTheProvidersNameAndNoSupport) {
  MinimalProvider p;
  EXPECT_FALSE(p.supports_embeddings());
  auto r = p.embeddings(EmbeddingsRequest{"m", std::string("text")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LocalAiErrorKind::Provider);
  EXPECT_EQ(r.error().provider_name(), "Jorv AI");
  EXPECT_EQ(r.error().text(), "Jorv AI: Embeddings not supported");
}

TEST(LocalProvider, ItemStreamEndsAfterItsItemsAndAfterAnError) {
  MinimalProvider p;
  auto s = p.chat_completions_stream({});
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->next(), StreamItem(StreamEvent::delta("whole answer")));
  EXPECT_EQ((*s)->next(), StreamItem(StreamEvent::done("stop")));
  EXPECT_FALSE((*s)->next());
  EXPECT_FALSE((*s)->next());

  auto failing = make_item_stream(
      {StreamEvent::delta("a"), std::unexpected(LocalAiError::stream("x")), StreamEvent::delta("never")});
  EXPECT_TRUE(failing->next().value());
  auto err = failing->next();
  ASSERT_TRUE(err && !*err);
  EXPECT_FALSE(failing->next());
}

}  // namespace
}  // namespace parvix::ai
