#include "parvix/ai/http_stream.hpp"

#include <gtest/gtest.h>

#include "parvix/ai/openai_wire.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::ai {
namespace {

namespace http = core::http;
using testing::FakeOpenAiServer;
using V = std::vector<std::string>;

std::shared_ptr<http::HttpClient> client_with(std::chrono::milliseconds total) {
  return http::HttpClient::create(http::ClientOptions::with_timeouts(std::chrono::seconds(5), total)).value();
}

http::Request chat_request(const std::string& base_url) {
  ChatCompletionRequest chat;
  chat.model = "fake-model";
  chat.messages = {ChatMessage::user("Say hello")};
  chat.stream = true;
  http::Request r(http::Method::Post, base_url + "/chat/completions");
  r.body = wire::chat_body(chat);
  return r;
}

V drain(ChatStream& s) {
  V out;
  while (auto item = s.next()) {
    if (!*item) out.push_back("!:" + item->error().text());
    else out.push_back((item->value().is_delta() ? "D:" : "E:") + item->value().text);
  }
  EXPECT_FALSE(s.next());
  return out;
}

class HttpStreamTest : public ::testing::Test {
 protected:
  FakeOpenAiServer server;
  std::shared_ptr<http::HttpClient> client = client_with(std::chrono::seconds(30));

  AiResult<ChatStreamPtr> open(http::Request request, std::shared_ptr<void> keep_alive = {}) {
    return open_event_stream(client, std::move(request), stream::openai_sse_reader(), std::move(keep_alive));
  }
};

TEST_F(HttpStreamTest, StreamsTheAnswersEventsInOrder) {
  server.stream_reply(FakeOpenAiServer::events(
      {FakeOpenAiServer::sse_chunk("Hel"), FakeOpenAiServer::sse_chunk("lo", "stop"), FakeOpenAiServer::sse_done()}));
  auto s = open(chat_request(server.base_url()));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(drain(**s), (V{"D:Hel", "D:lo", "E:stop", "E:stop"}));

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_NE(reqs[0].body.find(R"("stream":true)"), std::string::npos);
}

TEST_F(HttpStreamTest, CallerContentTypeIsKept) {
  server.stream_reply(FakeOpenAiServer::events({FakeOpenAiServer::sse_done()}));
  auto request = chat_request(server.base_url());
  request.header("Content-Type", "application/json; charset=utf-8");
  auto s = open(std::move(request));
  ASSERT_TRUE(s);
  EXPECT_EQ(drain(**s), V{"E:stop"});
  EXPECT_EQ(server.requests().at(0).header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HttpStreamTest, CharacterSplitBetweenBodyPiecesArrivesWhole) {
  const std::string event = FakeOpenAiServer::sse_chunk("caf\xC3\xA9 \xF0\x9F\x98\x80");
  const auto cut1 = event.find("\xC3\xA9") + 1;
  const auto cut2 = event.find("\xF0\x9F\x98\x80") + 2;
  server.stream_reply(
      FakeOpenAiServer::events({event.substr(0, cut1), event.substr(cut1, cut2 - cut1), event.substr(cut2)}));
  auto s = open(chat_request(server.base_url()));
  ASSERT_TRUE(s);
  EXPECT_EQ(drain(**s), V{"D:caf\xC3\xA9 \xF0\x9F\x98\x80"});
}

TEST_F(HttpStreamTest, FailedStatusFailsTheOpeningQuotingOnlyTheStartOfTheBody) {
  server.stream_reply(FakeOpenAiServer::failure(404, "model 'x' not found"));
  auto small = open(chat_request(server.base_url()));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), LocalAiError::api_error(404, "model 'x' not found"));

  server.stream_reply(FakeOpenAiServer::failure(500, std::string(5000, 'e')));
  auto big = open(chat_request(server.base_url()));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().status(), 500);
  EXPECT_EQ(big.error().message(), std::string(400, 'e') + "...");
}

TEST_F(HttpStreamTest, NothingListeningIsAConnectionFailureWithoutTheCredentials) {
  testing::LogCapture log;
  std::string dead_url;
  {
    testing::FakeHttpServer gone;
    gone.start();
    dead_url = gone.base_url() + "/v1";
  }
  auto request = chat_request(dead_url);
  request.bearer("sk-test-secret");
  auto s = open(std::move(request));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), LocalAiErrorKind::Connection);
  EXPECT_TRUE(s.error().text().starts_with("Connection failed: ")) << s.error().text();
  EXPECT_EQ(s.error().text().find("sk-test-secret"), std::string::npos);
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("sk-test-secret"), std::string::npos) << line.text;
}

TEST_F(HttpStreamTest, BodyCutMidStreamGivesTheCompleteEventsThenOneStreamError) {
  server.stream_reply(FakeOpenAiServer::events(
      {FakeOpenAiServer::sse_chunk("a"), FakeOpenAiServer::sse_chunk("b"), "data: {\"id\""}, FakeOpenAiServer::Then::Cut));
  auto s = open(chat_request(server.base_url()));
  ASSERT_TRUE(s);
  auto items = drain(**s);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "D:a");
  EXPECT_EQ(items[1], "D:b");
  EXPECT_TRUE(items[2].starts_with("!:Stream error: ")) << items[2];
}

TEST_F(HttpStreamTest, WholeExchangeTimeOutAlsoBoundsAStalledStream) {
  client = client_with(std::chrono::milliseconds(400));
  server.stream_reply(FakeOpenAiServer::events({FakeOpenAiServer::sse_chunk("first")}, FakeOpenAiServer::Then::Stall));
  auto s = open(chat_request(server.base_url()));
  ASSERT_TRUE(s) << s.error().text();
  auto items = drain(**s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], "D:first");
  EXPECT_TRUE(items[1].starts_with("!:Stream error: operation timed out")) << items[1];
}

TEST_F(HttpStreamTest, DroppingTheStreamEndsTheExchangeAndReleasesItsGuard) {
  server.stream_reply(FakeOpenAiServer::events({FakeOpenAiServer::sse_chunk("start")}, FakeOpenAiServer::Then::Endless));
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> watch = guard;
  {
    auto s = open(chat_request(server.base_url()), std::move(guard));
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->next(), StreamItem(StreamEvent::delta("start")));
    EXPECT_EQ((*s)->next(), StreamItem(StreamEvent::delta("more")));
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());

  // The client goes on serving.
  server.stream_reply(FakeOpenAiServer::events({FakeOpenAiServer::sse_done()}));
  auto again = open(chat_request(server.base_url()));
  ASSERT_TRUE(again);
  EXPECT_EQ(drain(**again), V{"E:stop"});
}

TEST(ProviderHttpClient, TakesTheConfigurationsTimeOuts) {
  LocalProviderConfig config;
  config.connect_timeout_secs = 5;
  config.timeout_secs = 120;
  auto client = make_provider_http_client(config);
  ASSERT_TRUE(client) << client.error().text();
  EXPECT_EQ((*client)->options().connect_timeout, std::chrono::seconds(5));
  EXPECT_EQ((*client)->options().total_timeout, std::chrono::seconds(120));
}

}  // namespace
}  // namespace parvix::ai
