#include "parvix/connectors/gmail/types.hpp"

#include <gtest/gtest.h>

#include "parvix/core/base64.hpp"

namespace parvix::connectors::gmail {
namespace {

using core::json::from_text;

MessagePartBody body_with(std::string data) {
  MessagePartBody b;
  b.data = std::move(data);
  return b;
}

TEST(GmailTypes, BodyTextDecoding) {
  EXPECT_EQ(body_with("SGVsbG8").decoded_data(), "Hello");                 // unpadded base64url
  EXPECT_EQ(body_with("SGVsbG8=").decoded_data(), "Hello");                // padded, second attempt
  EXPECT_EQ(body_with("IEhpIAo").decoded_data(), " Hi \n");                // kept untrimmed
  EXPECT_EQ(body_with("-_8").decoded_data(), "\xef\xbf\xbd\xef\xbf\xbd");  // 0xfb 0xff -> two U+FFFD
  EXPECT_FALSE(body_with("+/8").decoded_data());                           // standard alphabet refused for text
  EXPECT_FALSE(body_with("ICAKDQ").decoded_data());                        // blank
  EXPECT_FALSE(body_with("").decoded_data());
  EXPECT_FALSE(MessagePartBody{}.decoded_data());

  AttachmentResponse a;
  a.data = "+/8=";
  EXPECT_EQ(a.decoded_bytes(), std::string("\xfb\xff"));
  a.data = "";
  EXPECT_EQ(a.decoded_bytes(), std::string());
  a.data = "!!";
  EXPECT_FALSE(a.decoded_bytes());
  a.data.reset();
  EXPECT_FALSE(a.decoded_bytes());
}

TEST(GmailTypes, InternalDateSeconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> secs;
  };
  const Case cases[] = {{"1999", 1},
                        {"-1500", -1},
                        {"+1000", 1},
                        {"1767261600123", 1767261600},
                        {"", std::nullopt},
                        {"-", std::nullopt},
                        {" 5", std::nullopt},
                        {"1.5", std::nullopt},
                        {"9223372036854775808", std::nullopt},
                        {"+-5", std::nullopt}};
  for (const auto& c : cases) {
    GmailMessage m;
    m.internal_date = c.text;
    EXPECT_EQ(m.internal_date_unix(), c.secs) << c.text;
  }
}

TEST(GmailTypes, HeadersAndPartSearch) {
  auto m = from_text<GmailMessage>(R"({"id":"1","payload":{"mimeType":"multipart/mixed",
    "headers":[{"name":"SUBJECT","value":"Hi"},{"name":"Received","value":"first"},{"name":"received","value":"second"}],
    "parts":[{"mimeType":"multipart/alternative","parts":[{"mimeType":"text/html","headers":[{"name":"X-Deep","value":"d"}]},
                                                          {"mimeType":"text/plain","body":{"data":"aW5uZXI"}}]},
             {"mimeType":"text/plain","body":{"data":"b3V0ZXI"}},
             {"parts":[{"mimeType":"image/png"}]}]}})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(*m->get_header("subject"), "Hi");
  EXPECT_EQ(*m->get_header("RECEIVED"), "first");
  EXPECT_EQ(m->get_header("X-Deep"), nullptr);
  const auto* plain = m->payload->find_part_by_mime("text/plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->body->decoded_data(), "inner") << "depth first: the grandchild of the first child wins";
  EXPECT_EQ(m->payload->find_part_by_mime("multipart/mixed"), &*m->payload);
  EXPECT_NE(m->payload->find_part_by_mime("image/png"), nullptr);
  EXPECT_EQ(m->payload->find_part_by_mime("text/HTML"), nullptr);
  GmailMessage bare;
  EXPECT_EQ(bare.get_header("subject"), nullptr);
}

TEST(GmailTypes, ReadingRules) {
  auto minimal = from_text<GmailMessage>(R"({"id":"1"})");
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->label_ids.empty());
  EXPECT_FALSE(minimal->thread_id || minimal->payload);
  auto page = from_text<MessagesListResponse>(R"({"resultSizeEstimate":0})");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->messages.empty());
  auto thread = from_text<GmailThread>(R"({"id":"t"})");
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->messages.empty());
  EXPECT_TRUE(from_text<GmailMessage>(R"({"id":"1","sizeEstimate":-5})").has_value());

  const char* unreadable[] = {
      R"({"threadId":"t"})",
      R"({"id":"1","labelIds":null})",
      R"({"id":"1","labelIds":"INBOX"})",
      R"({"id":"1","sizeEstimate":1.5})",
      R"({"id":"1","sizeEstimate":"123"})",
      R"({"id":"1","sizeEstimate":9223372036854775808})",
      R"({"id":"1","id":"2"})",
      R"({"id":"1","payload":{"headers":[{"name":"Subject"}]}})",
  };
  for (const char* text : unreadable) EXPECT_FALSE(from_text<GmailMessage>(text).has_value()) << text;

  std::string deep = R"({"id":"1","payload":)";
  for (int i = 0; i < 200; ++i) deep += R"({"parts":[)";
  deep += "{}";
  for (int i = 0; i < 200; ++i) deep += "]}";
  deep += "}";
  EXPECT_FALSE(from_text<GmailMessage>(deep).has_value()) << "an absurdly deep part tree does not read";
}

}  // namespace
}  // namespace parvix::connectors::gmail
