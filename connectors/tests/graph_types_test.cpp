#include "parvix/connectors/graph/types.hpp"

#include <gtest/gtest.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors::graph {
namespace {

using core::json::from_text;

TEST(GraphMessage, ReadsStrictlyFromAnAnswerBody) {
  auto minimal = from_text<GraphMessage>(R"({"id":"m1","unknown":{"x":[1,2]}})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->id, "m1");
  EXPECT_FALSE(minimal->subject || minimal->body || minimal->from || minimal->to_recipients || minimal->is_read);

  auto full = from_text<GraphMessage>(R"({"id":"m2","@odata.type":"#microsoft.graph.eventMessageRequest",
    "toRecipients":null,"ccRecipients":[],"from":null,"body":null,"receivedDateTime":null,
    "sentDateTime":"2026-03-01T12:00:00.1234567+02:00","meetingMessageType":"meetingRequest"})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->odata_type, "#microsoft.graph.eventMessageRequest");
  EXPECT_FALSE(full->to_recipients.has_value());
  ASSERT_TRUE(full->cc_recipients.has_value());
  EXPECT_TRUE(full->cc_recipients->empty());
  ASSERT_TRUE(full->sent_date_time);
  EXPECT_EQ(full->sent_date_time->to_rfc3339(), "2026-03-01T10:00:00.1234567Z");

  const char* unreadable[] = {
      R"({})",
      R"({"id":5})",
      R"({"id":"m","isRead":"true"})",
      R"({"id":"m","subject":7})",
      R"({"id":"m","toRecipients":[{}]})",
      R"({"id":"m","toRecipients":[{"emailAddress":null}]})",
      R"({"id":"m","from":{}})",
      R"({"id":"m","body":{"contentType":"html"}})",
      R"({"id":"m","receivedDateTime":"2026-03-01T12:00:00"})",
      R"({"id":"m","receivedDateTime":""})",
      R"({"id":"m","subject":"a","subject":"b"})",
      R"(["m"])",
  };
  for (const char* text : unreadable) EXPECT_FALSE(from_text<GraphMessage>(text).has_value()) << text;

  auto names = from_text<GraphMessage>(R"({"id":"m","from":{"emailAddress":{}}})");
  ASSERT_TRUE(names);
  EXPECT_FALSE(names->from->email_address.name || names->from->email_address.address);
}

TEST(GraphMessage, DateTimesConvertToUtcExactly) {
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {{"2026-01-01T10:00:00Z", "2026-01-01T10:00:00Z"},
                        {"2026-01-01T10:00:00+02:00", "2026-01-01T08:00:00Z"},
                        {"2026-01-01T00:30:00-01:00", "2026-01-01T01:30:00Z"},
                        {"2024-02-29T23:59:59.5Z", "2024-02-29T23:59:59.5Z"},
                        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"}};
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->to_rfc3339(), c.utc);
  }
  for (const char* bad : {"2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01 10:00:00Z", "2026-01-01T10:00:00",
                          "2026-01-01T10:00:00.Z", "2026-01-01T10:00:00+0200", "2026-01-01T10:00:00Zjunk"})
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

TEST(GraphMessage, RecipientWritesNullsForMissingParts) {
  Recipient r;
  r.email_address.address = "bob@example.com";
  EXPECT_EQ(core::json::to_compact(r), R"({"emailAddress":{"name":null,"address":"bob@example.com"}})");
}

TEST(GraphAttachments, EveryElementMustRead) {
  auto ok = from_text<AttachmentsResponse>(R"({"value":[{"id":"a","name":"x.pdf","size":10,"isInline":false}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->value[0].size, 10);
  EXPECT_FALSE(ok->value[0].content_bytes);
  for (const char* bad :
       {R"({"value":[{"id":"a","name":"x"},{"id":"b"}]})", R"({"value":[{"id":"a","name":"x","size":1.5}]})",
        R"({"value":[{"id":"a","name":"x","size":"10"}]})", R"({})"})
    EXPECT_FALSE(from_text<AttachmentsResponse>(bad).has_value()) << bad;
}

TEST(ParseMessagesPage, SkipsBadEntriesAndKeepsLinks) {
  testing::LogCapture logs;
  auto page = parse_messages_page(R"({"@odata.nextLink":"https://n","@odata.deltaLink":5,"value":[
      {"id":"a","subject":"one"},{"subject":"no id"},{"id":"c","isRead":"yes"},{"id":"d","subject":"x","subject":"last"}]})");
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(page.messages[0].id, "a");
  EXPECT_EQ(page.messages[1].subject, "last") << "a page element keeps the last of a repeated key";
  EXPECT_EQ(page.skipped, 2u);
  EXPECT_EQ(page.next_link, "https://n");
  EXPECT_FALSE(page.delta_link);
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "message_id=<unknown>"));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "message_id=c"));
  EXPECT_FALSE(logs.contains("yes")) << "reading errors are logged without the mail's content";

  testing::LogCapture quiet;
  for (const char* empty : {"{}", "[]", R"({"value":{}})", R"({"value":[]})"}) {
    auto p = parse_messages_page(empty);
    EXPECT_TRUE(p.messages.empty() && !p.next_link && p.skipped == 0) << empty;
  }
  EXPECT_TRUE(quiet.lines().empty());
  auto broken = parse_messages_page("<html>oops</html>");
  EXPECT_TRUE(broken.messages.empty());
  EXPECT_TRUE(
      quiet.contains(spdlog::level::warn, "Graph: failed to parse messages-page envelope; returning empty page"));
}

}  // namespace
}  // namespace parvix::connectors::graph
