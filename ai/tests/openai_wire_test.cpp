#include "parvix/ai/openai_wire.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "parvix/ai/request_hints.hpp"

namespace parvix::ai::wire {
namespace {

ChatCompletionRequest request(std::string model, std::vector<ChatMessage> messages) {
  ChatCompletionRequest r;
  r.model = std::move(model);
  r.messages = std::move(messages);
  return r;
}

ChatCompletionRequest sample_request() {
  ChatCompletionRequest r;
  r.messages = {ChatMessage::system("s"), {"user", "q", "alice"}};
  r.temperature = 0.2f;
  r.stop = std::vector<std::string>{"END"};
  r.response_format = ResponseFormat{"json_object"};
  r.cacheable_prefix = "prefix";
  return r;
}

TEST(LlamaChatBody, NarrowBodyWithModelDefaultAndNoNames) {
  EXPECT_EQ(llama_chat_body(sample_request(), "local.gguf", false),
            R"({"model":"local.gguf","messages":[{"role":"system","content":"s"},{"role":"user","content":"q"}],)"
            R"("stream":false,"temperature":0.2,"stop":["END"]})");
  auto own = sample_request();
  own.model = "asked";
  own.max_tokens = 0;
  own.top_p = 1.0f;
  EXPECT_EQ(llama_chat_body(own, "local.gguf", true),
            R"({"model":"asked","messages":[{"role":"system","content":"s"},{"role":"user","content":"q"}],)"
            R"("stream":true,"temperature":0.2,"max_tokens":0,"top_p":1.0,"stop":["END"]})");
}

TEST(LlamaChatBody, NoThinkingSwitchOnlyWhileTheHintHoldsOnThisThread) {
  ChatCompletionRequest r = request("m", {ChatMessage::user("x")});
  const std::string plain = R"({"model":"m","messages":[{"role":"user","content":"x"}],"stream":false})";
  const std::string no_thinking =
      R"({"model":"m","messages":[{"role":"user","content":"x"}],"stream":false,"chat_template_kwargs":{"enable_thinking":false}})";
  EXPECT_EQ(llama_chat_body(r, "", false), plain);
  std::string inside, other_thread;
  request_hints::with_thinking_disabled([&] {
    inside = llama_chat_body(r, "", false);
    std::thread([&] { other_thread = llama_chat_body(r, "", false); }).join();
  });
  EXPECT_EQ(inside, no_thinking);
  EXPECT_EQ(other_thread, plain);
  EXPECT_EQ(llama_chat_body(r, "", false), plain);
  EXPECT_FALSE(request_hints::prompt_cache_disabled());
  EXPECT_TRUE(request_hints::with_prompt_cache_disabled([] { return request_hints::prompt_cache_disabled(); }));
}

TEST(ChatBody, OpenAiCompatibleBodyIsTheWholeRequest) {
  EXPECT_EQ(chat_body(sample_request()),
            R"({"model":"","messages":[{"role":"system","content":"s"},{"role":"user","content":"q","name":"alice"}],)"
            R"("temperature":0.2,"stop":["END"],"response_format":{"type":"json_object"},"cacheable_prefix":"prefix"})");
}

TEST(LlamaReplies, MissingKeysTakeDefaultsButNullDoesNot) {
  auto chat = json::from_text<OpenAiChatResponse>(R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})");
  ASSERT_TRUE(chat) << chat.error().text();
  EXPECT_EQ(chat->id, "");
  EXPECT_EQ(chat->model, "");
  EXPECT_EQ(chat->created, 0u);
  EXPECT_EQ(chat->choices[0].index, 0u);
  EXPECT_FALSE(json::from_text<OpenAiChatResponse>(R"({"id":"x"})"));
  EXPECT_FALSE(json::from_text<OpenAiChatResponse>(R"({"id":null,"choices":[]})"));
  EXPECT_FALSE(json::from_text<OpenAiChatResponse>(R"({"choices":[{"message":{"role":"a"}}]})"));

  auto usage = json::from_text<OpenAiUsage>(R"({"completion_tokens":null})");
  ASSERT_TRUE(usage);
  EXPECT_EQ(*usage, OpenAiUsage{});

  auto emb = json::from_text<OpenAiEmbeddingsResponse>(R"({"data":[{"embedding":[1,2]}]})");
  ASSERT_TRUE(emb) << emb.error().text();
  EXPECT_EQ(emb->object, "list");
  EXPECT_EQ(emb->data[0].object, "embedding");
  EXPECT_EQ(emb->data[0].index, 0u);
  EXPECT_EQ(emb->data[0].embedding, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_FALSE(json::from_text<OpenAiEmbeddingsResponse>(R"({"data":[{"object":null,"embedding":[]}]})"));

  auto chunk = json::from_text<OpenAiStreamChunk>(R"({"choices":[{"finish_reason":"stop"}]})");
  ASSERT_TRUE(chunk);
  EXPECT_FALSE(chunk->choices[0].delta.content);
  EXPECT_FALSE(json::from_text<OpenAiStreamChunk>(R"({"id":"x"})"));
  EXPECT_FALSE(json::from_text<OpenAiStreamChunk>(R"({"choices":[{"delta":null}]})"));
}

TEST(TextHelpers, TruncateForLogCutsAtACharacterBoundary) {
  EXPECT_EQ(truncate_for_log(std::string(400, 'a')), std::string(400, 'a'));
  EXPECT_EQ(truncate_for_log(std::string(1000, 'a')), std::string(400, 'a') + "...");
  // Bytes 399 and 400 (0-based) form one two-byte character.
  std::string text = std::string(399, 'a') + "\xC3\xA9" + std::string(99, 'b');
  ASSERT_EQ(text.size(), 500u);
  EXPECT_EQ(truncate_for_log(text), std::string(399, 'a') + "...");
}

TEST(TextHelpers, BytesToStringReplacesOnlyInvalidSequences) {
  EXPECT_EQ(bytes_to_string("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(bytes_to_string("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(bytes_to_string("\xE2\x82"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace parvix::ai::wire
