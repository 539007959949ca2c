// The gateway's records: error texts, the streaming sink slot and its switch,
// the channel, and the server-sent-event line splitter.
#include <gtest/gtest.h>

#include <thread>

#include "parvix/ai/llm_client.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::ai::llm {
namespace {

TEST(LlmPipelineError, GatewayKindsAndTheirTexts) {
  const auto limit = PipelineError::io_other("Call limit reached");
  EXPECT_EQ(limit.kind, PipelineErrorKind::Io);
  EXPECT_EQ(limit.text(), "IO error: Call limit reached");
  EXPECT_EQ(limit.debug(), "Io(\"Call limit reached\")");
  EXPECT_EQ(PipelineError::http("boom").text(), "HTTP error: boom");
  EXPECT_EQ(PipelineError::rate_limited(30).text(), "Rate limited: retry after 30 seconds");
  EXPECT_EQ(PipelineError::quota_exhausted("daily").text(), "Cloud quota exhausted: daily");
}

TEST(LlmSseLines, CarriageReturnLineWaitsForItsLineFeed) {
  SseLines lines;
  EXPECT_TRUE(lines.push("data: {\"a\":1}\r").empty());
  EXPECT_EQ(lines.push("\n"), std::vector<std::string>{"{\"a\":1}"});
}

TEST(LlmSseLines, PayloadSplitAcrossChunks) {
  SseLines lines;
  EXPECT_TRUE(lines.push("data: {\"te").empty());
  EXPECT_EQ(lines.push("xt\":\"hi\"}\r\n"), std::vector<std::string>{"{\"text\":\"hi\"}"});
}

TEST(LlmSseLines, OnlyDataLinesGivePayloads) {
  SseLines lines;
  auto out = lines.push("event: message_start\nid: 7\n: comment\n\ndata\ndata:\ndata:x\ndata: \t y\ndata: tail");
  EXPECT_EQ(out, (std::vector<std::string>{"", "x", "y"}));
  EXPECT_EQ(lines.push("\n"), std::vector<std::string>{"tail"});
  EXPECT_TRUE(lines.push("").empty());
}

TEST(LlmSseLines, InvalidUtf8BecomesReplacementCharacters) {
  SseLines lines;
  auto out = lines.push(std::string("data: a\xff") + "b\xE2\x82" + "c\n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");  // a cut sequence is one replacement
}

TEST(LlmSseLines, UnicodeWhiteSpaceAfterColonIsDropped) {
  SseLines lines;
  EXPECT_EQ(lines.push("data:\xC2\xA0 v\n"), std::vector<std::string>{"v"});
}

TEST(LlmStreamSink, NoSinkOutsideWithSink) {
  EXPECT_FALSE(current_sink().has_value());
  auto [sink, receiver] = stream_channel();
  with_sink(sink, [] {
    auto inner = current_sink();
    ASSERT_TRUE(inner.has_value());
    inner->send(LlmStreamEvent::reset());
    inner->send(LlmStreamEvent::piece("Hel"));
    inner->send(LlmStreamEvent::piece("lo"));
  });
  EXPECT_FALSE(current_sink().has_value());
  EXPECT_EQ(receiver.drain(), (std::vector<LlmStreamEvent>{LlmStreamEvent::reset(), LlmStreamEvent::piece("Hel"),
                                                          LlmStreamEvent::piece("lo")}));
}

TEST(LlmStreamSink, OtherThreadsDoNotInheritTheSink) {
  auto [sink, receiver] = stream_channel();
  bool seen_in_thread = true;
  with_sink(sink, [&] { std::thread([&] { seen_in_thread = current_sink().has_value(); }).join(); });
  EXPECT_FALSE(seen_in_thread);
}

TEST(LlmStreamSink, NestedSinkIsRestored) {
  auto [outer, r1] = stream_channel();
  auto [inner, r2] = stream_channel();
  with_sink(outer, [&] {
    with_sink(inner, [&] { EXPECT_TRUE(current_sink()->same_channel(inner)); });
    EXPECT_TRUE(current_sink()->same_channel(outer));
  });
}

TEST(LlmStreamSink, StreamingSwitch) {
  struct Case {
    const char* value;
    bool streams;
  };
  for (const auto& c : {Case{" 0 ", false}, Case{"0", false}, Case{"00", true}, Case{"false", true},
                        Case{"off", true}, Case{"", true}, Case{"1", true}}) {
    testing::ScopedEnv env;
    env.set(kChatStreamingEnv, c.value);
    auto [sink, receiver] = stream_channel();
    with_sink(sink, [&] { EXPECT_EQ(current_sink().has_value(), c.streams) << "'" << c.value << "'"; });
  }
}

TEST(LlmStreamSink, ReceiverEndsWhenEverySenderIsGone) {
  auto [sink, receiver] = stream_channel();
  std::thread producer([s = std::move(sink)]() mutable {
    s.send(LlmStreamEvent::piece("a"));
    s.send(LlmStreamEvent::piece("b"));
  });
  std::vector<std::string> got;
  while (auto e = receiver.recv()) got.push_back(e->text);
  producer.join();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace parvix::ai::llm
