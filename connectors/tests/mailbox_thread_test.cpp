#include "parvix/connectors/mailbox_thread.hpp"

#include <gtest/gtest.h>

#include "parvix/connectors/gmail/client.hpp"
#include "parvix/connectors/graph/client.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_gmail_server.hpp"
#include "parvix/testing/fake_graph_server.hpp"

namespace parvix::connectors {
namespace {

using testing::FakeGmailServer;
using testing::FakeGraphServer;

TEST(MessageIdHelpers, CandidatesAndBrackets) {
  struct Case {
    const char* value;
    bool candidate;
  };
  const Case cases[] = {{"<a@b>", true},       {"a@b", false},     {"a@bc", true},      {"  x@y.z  ", true},
                        {"no-at-sign", false}, {"a b@c.d", false}, {"<a b@c.d>", true}, {"a\xc2\xa0@b.cd", false},
                        {"", false},           {"<@>", false}};
  for (const auto& c : cases) EXPECT_EQ(looks_like_message_id(c.value), c.candidate) << c.value;

  EXPECT_EQ(message_id_with_brackets("  <abc@x>  "), "<abc@x>");
  EXPECT_EQ(message_id_with_brackets("abc@x"), "<abc@x>");
  EXPECT_EQ(message_id_with_brackets("<<abc@x>>"), "<<abc@x>>");
  for (const char* empty : {"", "<", ">", "<>"}) EXPECT_EQ(message_id_with_brackets(empty), "<>") << empty;
  EXPECT_EQ(gmail::GmailClient::rfc822msgid_query(" <abc@x> "), "rfc822msgid:abc@x");
  EXPECT_EQ(gmail::GmailClient::rfc822msgid_query("<<abc@x>>"), "rfc822msgid:<abc@x>");
  EXPECT_EQ(gmail::GmailClient::rfc822msgid_query("<>"), "rfc822msgid:");
}

TEST(GraphLookup, UrlsQuoteAndEncodeTheFilter) {
  graph::GraphClient client("t", graph::GraphClientOptions{"https://graph.example.com/v1.0", nullptr});
  const std::string bare = client.find_by_message_id_url("o'brien@x.com");
  EXPECT_EQ(bare,
            "https://graph.example.com/v1.0/me/messages?$select=id,conversationId,internetMessageId"
            "&$filter=internetMessageId%20eq%20%27%3Co%27%27brien%40x.com%3E%27&$top=1");
  EXPECT_EQ(client.find_by_message_id_url("  <o'brien@x.com> "), bare);
  client.set_target_mailbox("sales@contoso.com");
  EXPECT_EQ(client.conversation_messages_url("AAQk'=", 50),
            "https://graph.example.com/v1.0/users/sales%40contoso.com/messages?$select=" +
                std::string(graph::kMessageFieldList) + "&$filter=conversationId%20eq%20%27AAQk%27%27%3D%27&$top=50");
}

TEST(GraphLookup, FindsTheConversationOrReportsWhy) {
  FakeGraphServer fake;
  testing::RecordingSleeper sleeper;
  graph::GraphClient client(fake.access_token(), graph::GraphClientOptions{fake.base_url(), &sleeper});
  fake.add_message("inbox", FakeGraphServer::message_json(
                                {.id = "g1", .conversation_id = "conv-x", .internet_message_id = "<it's@x.com>"}));
  auto hit = client.find_by_message_id("it's@x.com");
  ASSERT_TRUE(hit) << hit.error().text();
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ((*hit)->thread_id, "conv-x");
  EXPECT_EQ((*hit)->provider_message_id, "g1");
  EXPECT_EQ(testing::query_value(testing::query_pairs(fake.requests().back().target), "$filter"),
            "internetMessageId eq '<it''s@x.com>'");

  auto none = client.find_by_message_id("<nobody@x.com>");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  fake.script().push({.status = 200, .body = R"({"value":[{"id":"g2"}]})"});
  EXPECT_FALSE(client.find_by_message_id("<a@b>")->has_value()) << "a match without conversation id is no hit";

  fake.script().push_times(3, {.status = 429, .headers = {{"Retry-After", "2"}}});
  auto limited = client.find_by_message_id("<a@b>");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, MailboxThreadError::Kind::RateLimited);
  EXPECT_EQ(limited.error().text(), "graph: rate limited, retry after 30s");
  EXPECT_EQ(sleeper.waits().size(), 2u);

  fake.script().push({.status = 404, .body = "missing"});
  auto other = client.find_by_message_id("<a@b>");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "graph: API error: 404 - missing");
}

TEST(GraphLookup, ConversationListingStopsAfterFourPages) {
  FakeGraphServer fake;
  testing::RecordingSleeper sleeper;
  graph::GraphClient client(fake.access_token(), graph::GraphClientOptions{fake.base_url(), &sleeper});
  for (int i = 0; i < 260; ++i)
    fake.add_message("inbox", FakeGraphServer::message_json({.id = "c" + std::to_string(i), .conversation_id = "big"}));
  auto all = client.list_conversation_messages("big");
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->size(), 200u);
  EXPECT_EQ(fake.requests().size(), 4u);

  fake.script().push({.status = 200,
                      .body = R"({"value":[{"id":"p1","conversationId":"k"}],"@odata.nextLink":")" + fake.base_url() +
                              R"(/me/messages?$skip=1"})"});
  fake.script().push({.status = 200,
                      .body = R"({"value":[{"id":"p2","conversationId":"k"}],"@odata.nextLink":")" + fake.base_url() +
                              R"(/me/messages?$skip=2"})"});
  fake.script().push({.status = 403, .body = "denied"});
  auto failed = client.list_conversation_messages("k");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 403);
}

TEST(GmailLookup, UsesOneSearchForOneMessage) {
  FakeGmailServer fake;
  gmail::GmailClient client(fake.access_token(), gmail::GmailClientOptions{fake.base_url()});
  fake.add_message({.id = "x1", .thread_id = "th1", .headers = {{"Message-ID", "<abc@mail.example>"}}});
  auto hit = client.find_by_message_id(" <abc@mail.example> ");
  ASSERT_TRUE(hit);
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ((*hit)->thread_id, "th1");
  EXPECT_EQ((*hit)->provider_message_id, "x1");
  EXPECT_EQ(fake.requests().back().query, "maxResults=1&q=rfc822msgid%3Aabc%40mail.example");

  EXPECT_FALSE(client.find_by_message_id("<zzz@mail.example>")->has_value());
  fake.script().push({.status = 200, .body = R"({"messages":[{"id":"s"}]})"});
  EXPECT_FALSE(client.find_by_message_id("<a@b>")->has_value());
  fake.script().push({.status = 429});
  auto limited = client.find_by_message_id("<a@b>");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text(), "gmail: rate limited, retry after 60s");
  fake.script().push({.status = 500, .body = "boom"});
  EXPECT_EQ(client.find_by_message_id("<a@b>").error().text(), "gmail: API error: 500 - boom");

  std::shared_ptr<MailboxThreadLookup> lookup = std::make_shared<gmail::GmailClient>(client);
  EXPECT_EQ(lookup->provider(), "gmail");
}

}  // namespace
}  // namespace parvix::connectors
