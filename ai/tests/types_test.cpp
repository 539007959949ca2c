#include "parvix/ai/types.hpp"

#include <gtest/gtest.h>

namespace parvix::ai {
namespace {

ChatCompletionRequest request(std::string model, std::vector<ChatMessage> messages) {
  ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages = std::move(messages);
  return r;
}

constexpr std::string_view kAnswer = R"({
  "id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"m","extra":{"x":[1]},
  "choices":[{"index":0,"message":{"role":"assistant","content":"Hi","refusal":null},"finish_reason":null}],
  "usage":{"prompt_tokens":3,"total_tokens":5}
})";

TEST(ChatRecords, ReadsAnAnswerIgnoringUnknownKeys) {
  auto r = json::from_text<ChatCompletionResponse>(kAnswer);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "chatcmpl-1");
  EXPECT_EQ(r->created, 1700000000u);
  ASSERT_EQ(r->choices.size(), 1u);
  EXPECT_EQ(r->choices[0].message, ChatMessage::assistant("Hi"));
  EXPECT_FALSE(r->choices[0].finish_reason);
  ASSERT_TRUE(r->usage);
  EXPECT_EQ(r->usage->prompt_tokens, 3u);
  EXPECT_FALSE(r->usage->completion_tokens);
  EXPECT_EQ(r->usage->total_tokens, 5u);
}

TEST(ChatRecords, UsageIsAbsentWhenMissingOrNull) {
  for (auto usage : {"", R"(,"usage":null)"}) {
    auto r = json::from_text<ChatCompletionResponse>(
        fmt::format(R"({{"id":"a","object":"o","created":0,"model":"m","choices":[]{}}})", usage));
    ASSERT_TRUE(r) << usage;
    EXPECT_FALSE(r->usage);
    EXPECT_TRUE(r->choices.empty());
  }
}

TEST(ChatRecords, StrictReadingRefusesTheWholeAnswer) {
  const std::string base = R"({"id":"a","object":"o","created":1,"model":"m","choices":[)";
  struct Case {
    const char* what;
    std::string text;
    std::string_view error_mentions;
  };
  const Case cases[] = {
      {"null content", base + R"({"index":0,"message":{"role":"assistant","content":null}}]})", "null"},
      {"usage without total", base + R"(],"usage":{"prompt_tokens":1,"completion_tokens":2}})", "total_tokens"},
      {"usage without prompt", base + R"(],"usage":{"completion_tokens":2,"total_tokens":2}})", "prompt_tokens"},
      {"missing choices", R"({"id":"a","object":"o","created":1,"model":"m"})", "choices"},
      {"repeated key", R"({"id":"a","id":"b","object":"o","created":1,"model":"m","choices":[]})", "duplicate"},
      {"negative created", R"({"id":"a","object":"o","created":-1,"model":"m","choices":[]})", "-1"},
      {"fractional index", base + R"({"index":0.5,"message":{"role":"a","content":""}}]})", "u32"},
      {"index beyond 32 bits", base + R"({"index":4294967296,"message":{"role":"a","content":""}}]})", "u32"},
      {"number as id", R"({"id":5,"object":"o","created":1,"model":"m","choices":[]})", "string"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<ChatCompletionResponse>(c.text);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().text().find(c.error_mentions), std::string::npos) << c.what << ": " << r.error().text();
  }
}

TEST(ChatRecords, ChunkDeltaMayCarryNothing) {
  auto c = json::from_text<ChatCompletionChunk>(
      R"({"id":"c","object":"chat.completion.chunk","created":2,"model":"m","choices":[{"index":0,"delta":{}}]})");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->choices[0].delta, ChunkDelta{});
}

TEST(ChatRecords, WritesRequestsCompactInDeclaredOrderWithoutAbsentFields) {
  ChatCompletionRequest bare = request("m", {ChatMessage::user("hi")});
  EXPECT_EQ(json::to_compact(bare), R"({"model":"m","messages":[{"role":"user","content":"hi"}]})");

  ChatCompletionRequest full = bare;
  full.messages.push_back({"assistant", "ok", "bot"});
  full.temperature = 0.7f;
  full.max_tokens = 256;
  full.stream = false;
  full.stop = std::vector<std::string>{"\n\n"};
  full.top_p = 0.9f;
  full.response_format = ResponseFormat{"json_object"};
  full.cacheable_prefix = "sys";
  EXPECT_EQ(json::to_compact(full),
            R"({"model":"m","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"ok","name":"bot"}],)"
            R"("temperature":0.7,"max_tokens":256,"stream":false,"stop":["\n\n"],"top_p":0.9,)"
            R"("response_format":{"type":"json_object"},"cacheable_prefix":"sys"})");

  ChatCompletionRequest odd = bare;
  odd.temperature = std::numeric_limits<float>::infinity();
  EXPECT_NE(json::to_compact(odd).find(R"("temperature":null)"), std::string::npos);
}

TEST(ChatRecords, CopiesOfARequestAreIndependent) {
  ChatCompletionRequest a = request("m", {ChatMessage::user("x")});
  ChatCompletionRequest b = a;
  b.messages[0].content = "changed";
  b.stop = std::vector<std::string>{"s"};
  EXPECT_EQ(a.messages[0].content, "x");
  EXPECT_FALSE(a.stop);
  EXPECT_FALSE(ChatCompletionRequest(a).stop);
}

TEST(EmbeddingRecords, InputKeepsItsFormAndVectorsAcceptIntegers) {
  EXPECT_EQ(json::to_compact(EmbeddingsRequest{"e", std::string("one")}), R"({"model":"e","input":"one"})");
  EXPECT_EQ(json::to_compact(EmbeddingsRequest{"e", std::vector<std::string>{"one"}}),
            R"({"model":"e","input":["one"]})");

  auto r = json::from_text<EmbeddingsResponse>(
      R"({"object":"list","model":"e","data":[{"object":"embedding","index":0,"embedding":[0,1,0.5]}],)"
      R"("usage":{"prompt_tokens":2,"total_tokens":2}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->data[0].embedding, (std::vector<float>{0.0f, 1.0f, 0.5f}));
  EXPECT_FALSE(r->usage->completion_tokens);
  EXPECT_FALSE(json::from_text<EmbeddingsResponse>(R"({"object":"list","model":"e","data":[{"index":0,"embedding":[]}]})"));
}

TEST(ModelRecords, OwnerAndCreationAreOptionalButIdAndObjectAreNot) {
  auto ok = json::from_text<ModelsResponse>(R"({"object":"list","data":[{"id":"a","object":"model"},)"
                                            R"({"id":"b","object":"model","owned_by":"me","created":7}]})");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->data[0], (ModelInfo{"a", "model", std::nullopt, std::nullopt}));
  EXPECT_EQ(ok->data[1].created, 7u);
  EXPECT_FALSE(json::from_text<ModelsResponse>(R"({"object":"list","data":[{"id":"a","object":"model"},{"object":"model"}]})"));
  EXPECT_FALSE(json::from_text<ModelsResponse>(R"({"object":"list","data":[{"id":"a"}]})"));
}

}  // namespace
}  // namespace parvix::ai
