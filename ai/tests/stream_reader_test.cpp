#include "parvix/ai/stream_reader.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/log_capture.hpp"

namespace parvix::ai::stream {
namespace {

// What a consumer sees: events as "D:text" / "E:reason", errors as "!:text".
std::vector<std::string> drain(ChatStream& s) {
  std::vector<std::string> out;
  while (auto item = s.next()) {
    if (!*item) out.push_back("!:" + item->error().text());
    else out.push_back((item->value().is_delta() ? "D:" : "E:") + item->value().text);
  }
  EXPECT_FALSE(s.next());  // stays ended
  return out;
}

// Body pieces handed out one per pull, then the end or a read error.
class ScriptedBody final : public BodySource {
 public:
  ScriptedBody(std::vector<std::string> pieces, std::optional<std::string> error, int* pulls)
      : pieces_(std::move(pieces)), error_(std::move(error)), pulls_(pulls) {}
  Piece next_piece() override {
    ++*pulls_;
    if (next_ < pieces_.size()) return {Piece::Kind::Data, pieces_[next_++]};
    if (error_) return {Piece::Kind::Error, *error_};
    return {Piece::Kind::End, {}};
  }

 private:
  std::vector<std::string> pieces_;
  std::optional<std::string> error_;
  int* pulls_;
  std::size_t next_ = 0;
};

std::vector<std::string> run(LineEventReader reader, std::vector<std::string> pieces,
                             std::optional<std::string> error = std::nullopt, int* pulls_out = nullptr) {
  int pulls = 0;
  auto s = make_event_stream(std::make_unique<ScriptedBody>(std::move(pieces), std::move(error), &pulls),
                             std::move(reader));
  auto out = drain(*s);
  if (pulls_out) *pulls_out = pulls;
  return out;
}

std::string chunk(std::string_view content, std::string_view finish = {}) {
  std::string delta = content.empty() ? "{}" : fmt::format(R"({{"content":"{}"}})", content);
  std::string reason = finish.empty() ? "" : fmt::format(R"(,"finish_reason":"{}")", finish);
  return fmt::format(R"({{"id":"c","object":"chat.completion.chunk","created":1,"model":"m","choices":[{{"index":0,"delta":{}{}}}]}})",
                     delta, reason);
}

using V = std::vector<std::string>;

TEST(OpenAiSse, PiecesYieldDeltasAndDoneTwiceWithTheMarker) {
  const std::string body = "data: " + chunk("Hel") + "\n\ndata: " + chunk("lo", "stop") + "\n\ndata: [DONE]\n\n";
  const V expected{"D:Hel", "D:lo", "E:stop", "E:stop"};
  // Whole, line by line, and one byte at a time give the same events.
  EXPECT_EQ(run(openai_sse_reader(), {body}), expected);
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(run(openai_sse_reader(), bytes), expected);
  EXPECT_EQ(run(openai_sse_reader(), {"data: " + chunk("Hel") + "\r\n", "data: " + chunk("lo", "stop") + "\r\n",
                                      "data: [DONE]\r\n"}),
            expected);
}

TEST(OpenAiSse, NothingAfterTheMarkerIsRead) {
  int pulls = 0;
  EXPECT_EQ(run(openai_sse_reader(), {"data: [DONE]\ndata: " + chunk("late") + "\n", "more", "more"}, std::nullopt,
                &pulls),
            V{"E:stop"});
  EXPECT_EQ(pulls, 1);
}

TEST(OpenAiSse, SkipsLinesThatAreNotDataWithABlank) {
  const V lines{": keep-alive\n",
                "event: message\n",
                "id: 7\n",
                "retry: 100\n",
                "data:" + chunk("no blank") + "\n",
                "data: not json\n",
                "data: {\"choices\":[]}\n",  // no id, object, created, model
                "data: " + chunk("") + "\n",
                std::string("data: ") + R"({"id":"c","object":"o","created":1,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})" + "\n",
                "data:  [DONE]\n",  // two blanks: not the marker
                "data: " + chunk("kept") + "\n",
                "data: " + chunk("tail without line feed")};
  EXPECT_EQ(run(openai_sse_reader(), lines), V{"D:kept"});
}

TEST(OpenAiSse, EveryChoiceInOrder) {
  const std::string two =
      R"({"id":"c","object":"o","created":1,"model":"m","choices":[{"index":0,"delta":{"content":"a"},"finish_reason":"stop"},{"index":1,"delta":{"content":"b"}}]})";
  EXPECT_EQ(run(openai_sse_reader(), {"data: " + two + "\n"}), (V{"D:a", "E:stop", "D:b"}));
  EXPECT_EQ(run(llama_sse_reader(), {"data: " + two + "\n"}), (V{"D:a", "E:stop"}));
}

TEST(StreamReaders, MultiByteCharactersSplitAcrossPiecesArriveWhole) {
  // "né✓😀" with each multi-byte character cut between pieces.
  const std::string line = "data: " + chunk("n\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80") + "\n";
  const auto e_acute = line.find("\xC3\xA9");
  const auto check = line.find("\xE2\x9C\x93");
  const auto smile = line.find("\xF0\x9F\x98\x80");
  V pieces{line.substr(0, e_acute + 1), line.substr(e_acute + 1, check + 2 - e_acute - 1),
           line.substr(check + 2, smile + 1 - check - 2), line.substr(smile + 1, 2), line.substr(smile + 3)};
  const V expected{"D:n\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"};
  EXPECT_EQ(run(openai_sse_reader(), pieces), expected);
  EXPECT_EQ(run(llama_sse_reader(), pieces), expected);
}

TEST(StreamReaders, InvalidBytesBecomeReplacementCharacters) {
  Utf8PieceDecoder d;
  EXPECT_EQ(d.decode("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(d.decode("\xE2\x9C"), "");             // held back, not yet known to be broken
  EXPECT_EQ(d.decode("x"), "\xEF\xBF\xBDx");        // the held bytes were a cut-off sequence
  EXPECT_EQ(d.decode("\xED\xA0"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate can never complete
  EXPECT_EQ(d.decode("\xF0\x9F"), "");
  EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");
}

TEST(StreamReaders, ReadErrorMidStreamGivesCompleteEventsThenOneErrorThenTheEnd) {
  const V pieces{"data: " + chunk("a") + "\ndata: " + chunk("b") + "\n", "data: " + chunk("half")};
  EXPECT_EQ(run(openai_sse_reader(), pieces, "connection reset"),
            (V{"D:a", "D:b", "!:Stream error: connection reset"}));
  EXPECT_EQ(run(llama_sse_reader(), pieces, "timed out"), (V{"D:a", "D:b", "!:Stream error: timed out"}));
}

TEST(StreamReaders, BodyEndWithoutMarkerOrFinishGivesNoDone) {
  EXPECT_EQ(run(openai_sse_reader(), {"data: " + chunk("x") + "\n"}), V{"D:x"});
  EXPECT_EQ(run(openai_sse_reader(), {}), V{});
}

TEST(LlamaSse, LooserDataLinesAndAWarningForBadChunks) {
  testing::LogCapture log;
  const V lines{"data:" + std::string(R"({"choices":[{"delta":{"content":"a"}}]})") + "\r\r\n",
                "data: {\"oops\":1}\n",
                ": comment\n",
                "event: x\n",
                "data:  [DONE]  \n",
                "data: " + chunk("after") + "\n"};
  EXPECT_EQ(run(llama_sse_reader(), lines), (V{"D:a", "E:stop"}));
  EXPECT_EQ(log.count("llama_cpp: failed to parse SSE chunk: "), 1u);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "(payload={\"oops\":1})"));
}

TEST(LlamaSse, WarningQuotesOnlyAShortPrefixOfAHugePayload) {
  testing::LogCapture log;
  std::string huge = "{\"secret-ish\":\"" + std::string(5000, 'x');
  run(llama_sse_reader(), {"data: " + huge + "\n"});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_LT(log.lines()[0].text.size(), 1000u);
}

TEST(NdjsonReader, HandlerSeesTrimmedNonBlankLinesAcrossPieces) {
  std::vector<std::string> seen;
  auto reader = ndjson_reader([&](std::string_view line, std::vector<StreamEvent>& events) {
    seen.emplace_back(line);
    if (line == "stop") {
      events.push_back(StreamEvent::done("stop"));
      return LineOutcome::End;
    }
    events.push_back(StreamEvent::delta(std::string(line)));
    return LineOutcome::Continue;
  });
  EXPECT_EQ(run(std::move(reader), {"  {\"a\"", ":1}\r\n\n\t\n{\"b\":2}\nst", "op\nignored\n"}),
            (V{"D:{\"a\":1}", "D:{\"b\":2}", "E:stop"}));
  EXPECT_EQ(seen, (V{"{\"a\":1}", "{\"b\":2}", "stop"}));
}

TEST(EventStream, PullsTheBodyOnlyWhenItsEventsAreUsedUp) {
  int pulls = 0;
  auto s = make_event_stream(
      std::make_unique<ScriptedBody>(V{"data: " + chunk("a") + "\ndata: " + chunk("b") + "\n", "data: [DONE]\n"},
                                     std::nullopt, &pulls),
      openai_sse_reader());
  EXPECT_TRUE(s->next());
  EXPECT_EQ(pulls, 1);
  EXPECT_TRUE(s->next());
  EXPECT_EQ(pulls, 1);
  EXPECT_TRUE(s->next());
  EXPECT_EQ(pulls, 2);
}

TEST(EventStream, ReleasesWhatItKeepsAliveWhenItEnds) {
  int pulls = 0;
  auto alive = std::make_shared<int>(1);
  std::weak_ptr<int> watch = alive;
  auto s = make_event_stream(std::make_unique<ScriptedBody>(V{"data: [DONE]\n"}, std::nullopt, &pulls),
                             openai_sse_reader(), std::move(alive));
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(s->next());
  EXPECT_FALSE(s->next());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace parvix::ai::stream
