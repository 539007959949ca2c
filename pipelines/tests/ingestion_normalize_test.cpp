// Gmail and Graph messages into raw mail.
#include <gtest/gtest.h>

#include "parvix/core/base64.hpp"
#include "parvix/pipelines/ingestion/gmail.hpp"
#include "parvix/pipelines/ingestion/graph.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::pipelines::ingestion {
namespace {

using J = nlohmann::json;

std::string b64(std::string_view s) { return core::base64::encode(s, core::base64::Alphabet::Url, false); }

J part(std::string mime, std::optional<std::string> text, J children = J::array()) {
  J p = {{"mimeType", mime}, {"headers", J::array()}, {"parts", children}};
  p["body"] = text ? J{{"size", text->size()}, {"data", b64(*text)}} : J{{"size", 0}};
  return p;
}

J attachment(std::string filename, std::string mime, std::string id, std::int64_t size) {
  return {{"mimeType", mime}, {"filename", filename}, {"body", {{"attachmentId", id}, {"size", size}}}};
}

connectors::gmail::GmailMessage make_gmail(J payload, J extra = J::object()) {
  J m = {{"id", "g1"}, {"threadId", "t1"}, {"labelIds", {"INBOX", "UNREAD"}}, {"internalDate", "1700000000999"}};
  if (!payload.is_null()) m["payload"] = std::move(payload);
  for (auto& [k, v] : extra.items()) m[k] = v;
  auto msg = core::json::from_text<connectors::gmail::GmailMessage>(m.dump());
  EXPECT_TRUE(msg) << msg.error().text();
  return *msg;
}

J headers(std::vector<std::pair<std::string, std::string>> hs) {
  J out = J::array();
  for (auto& [n, v] : hs) out.push_back({{"name", n}, {"value", v}});
  return out;
}

TEST(GmailNormalize, HtmlOnlyMultipartWithAttachmentsAndACalendarPart) {
  J payload = part("multipart/mixed", std::nullopt,
                      {part("multipart/alternative", std::nullopt,
                            {part("text/html", "<p>Hi &amp;lt;team&amp;gt;,</p><p>The <b>Q3</b> plan&nbsp;is "
                                               "<a href=\"https://ex.com/plan\">here</a>.</p>")}),
                       attachment("deck.pdf", "application/pdf", "att-1", 2048),
                       part("text/calendar; method=REQUEST", "BEGIN:VCALENDAR")});
  payload["headers"] = headers({{"subject", "Plan"},
                                {"FROM", "\"Doe, Jane\" <Jane.Doe@Example.COM>"},
                                {"To", "\"Smith, Bob\" <bob@x.com>, carol@y.com"},
                                {"Cc", "a@x.com; b@x.com"},
                                {"Message-Id", "<abc@mail>"},
                                {"Subject", "second subject is ignored"}});
  auto raw = gmail::normalize_gmail_message(make_gmail(payload), "inbox", "work");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->source_kind, MailSourceKind::Gmail);
  EXPECT_EQ(raw->source, "work");
  EXPECT_EQ(raw->source_message_id, "g1");
  EXPECT_EQ(raw->thread_id, "t1");
  EXPECT_EQ(raw->internet_message_id, "<abc@mail>");
  EXPECT_EQ(raw->subject, "Plan");
  EXPECT_EQ(raw->body_text, "Hi <team>,\n\nThe Q3 plan is here <https://ex.com/plan>.");
  EXPECT_FALSE(raw->body_html);
  EXPECT_EQ(raw->from, (Recipient{"Doe, Jane", "jane.doe@example.com"}));
  EXPECT_EQ(raw->to, (std::vector<Recipient>{{"Smith, Bob", "bob@x.com"}, {std::nullopt, "carol@y.com"}}));
  EXPECT_EQ(raw->cc, (std::vector<Recipient>{{std::nullopt, "a@x.com; b@x.com"}}));
  EXPECT_TRUE(raw->bcc.empty());
  EXPECT_EQ(raw->received_at, 1'700'000'000);
  EXPECT_EQ(raw->sent_at, 1'700'000'000);
  EXPECT_EQ(raw->attachments, (std::vector<AttachmentRaw>{{"att-1", "deck.pdf", "application/pdf", 2048}}));
  EXPECT_TRUE(raw->has_attachments);
  EXPECT_FALSE(raw->is_read);
  EXPECT_TRUE(raw->is_calendar_invite);
  EXPECT_EQ(raw->direction, MailDirection::Incoming);
}

TEST(GmailNormalize, BodyChoice) {
  // Plain text wins over HTML and stays as it is.
  auto both = make_gmail(part("multipart/alternative", std::nullopt,
                         {part("text/plain", "  plain &amp; raw\n"), part("text/html", "<p>html</p>")}));
  EXPECT_EQ(gmail::extract_body_text(both), "  plain &amp; raw\n");

  parvix::testing::LogCapture logs;
  spdlog::set_level(spdlog::level::debug);
  auto blank_plain = make_gmail(part("text/plain", "   "), {{"snippet", "the snippet"}});
  EXPECT_EQ(gmail::extract_body_text(blank_plain), "the snippet");
  auto no_snippet = make_gmail(part("text/plain", "   "));
  EXPECT_EQ(gmail::extract_body_text(no_snippet), std::nullopt);
  EXPECT_TRUE(logs.contains("Gmail ingestion produced empty body text message_id=g1 has_snippet=false"));

  auto invisible_html = make_gmail(part("text/html", "<div><img src=x></div>"), {{"snippet", "s"}});
  EXPECT_EQ(gmail::extract_body_text(invisible_html), "");
  // An HTML part without data takes the snippet even when the payload carries data.
  auto empty_html = make_gmail(part("multipart/alternative", "payload data", {part("text/html", std::nullopt)}),
                          {{"snippet", "snip"}});
  EXPECT_EQ(gmail::extract_body_text(empty_html), "snip");
  auto payload_only = make_gmail(part("application/octet-stream", "bytes as text"));
  EXPECT_EQ(gmail::extract_body_text(payload_only), "bytes as text");
  EXPECT_EQ(gmail::extract_body_text(make_gmail(nullptr, {{"snippet", "x"}})), "x");
  spdlog::set_level(spdlog::level::info);
}

TEST(GmailNormalize, AddressParsing) {
  struct Case {
    const char* value;
    std::optional<std::string> name;
    std::string email;
  };
  const Case cases[] = {
      {"\"Doe, Jane\" <Jane@Example.com>", "Doe, Jane", "jane@example.com"},
      {"  bob@X.com ", std::nullopt, "bob@x.com"},
      {"<solo@x.com>", std::nullopt, "solo@x.com"},
      {"\"\" <q@x.com>", "", "q@x.com"},
      {"a@x.com; B <b@y.com>", "a@x.com; B", "b@y.com"},
      {"weird> <not closed", std::nullopt, "weird> <not closed"},
      {"ÉMILE <Émile@Exemple.fr>", "ÉMILE", "émile@exemple.fr"},
  };
  for (const auto& c : cases) {
    auto r = gmail::parse_email_address(c.value);
    EXPECT_EQ(r.name, c.name) << c.value;
    EXPECT_EQ(r.email, c.email) << c.value;
  }
  auto list = gmail::parse_email_addresses("\"Smith, Bob\" <bob@x.com>, <c,d@x.com>,, carol@y.com,");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].email, "c,d@x.com");
  EXPECT_EQ(list[2].email, "carol@y.com");
  EXPECT_TRUE(gmail::parse_email_addresses(" ").empty());
}

TEST(GmailNormalize, DatesDirectionReadFlagAndCalendarRules) {
  auto bad_date = make_gmail(nullptr, {{"internalDate", "12x"}});
  auto raw = gmail::normalize_gmail_message(bad_date, "inbox", "s");
  EXPECT_FALSE(raw->received_at);
  EXPECT_FALSE(raw->sent_at);
  EXPECT_FALSE(raw->subject);
  EXPECT_TRUE(raw->to.empty());

  auto labelled_sent = make_gmail(nullptr, {{"labelIds", {"SENT"}}});
  EXPECT_EQ(gmail::normalize_gmail_message(labelled_sent, "inbox", "s")->direction, MailDirection::Outgoing);
  EXPECT_TRUE(gmail::normalize_gmail_message(labelled_sent, "inbox", "s")->is_read);
  auto plain = make_gmail(nullptr);
  EXPECT_EQ(gmail::normalize_gmail_message(plain, "Sent", "s")->direction, MailDirection::Incoming);
  EXPECT_EQ(gmail::normalize_gmail_message(plain, "sentitems", "s")->direction, MailDirection::Outgoing);

  auto ics = make_gmail(part("multipart/mixed", std::nullopt, {attachment("Invite.ICS", "application/octet-stream", "a", 1)}));
  EXPECT_TRUE(gmail::normalize_gmail_message(ics, "inbox", "s")->is_calendar_invite);
  auto typed = make_gmail(part("multipart/mixed", std::nullopt, {attachment("x.bin", "Text/Calendar", "a", 1)}));
  EXPECT_TRUE(gmail::normalize_gmail_message(typed, "inbox", "s")->is_calendar_invite);
  auto none = make_gmail(part("multipart/mixed", std::nullopt, {part("text/plain", "hello")}));
  EXPECT_FALSE(gmail::normalize_gmail_message(none, "inbox", "s")->is_calendar_invite);
  // A file name without an attachment id is no attachment.
  auto inline_part = make_gmail(part("multipart/mixed", std::nullopt, {{{"filename", "x.txt"}, {"body", {{"size", 1}}}}}));
  EXPECT_FALSE(gmail::normalize_gmail_message(inline_part, "inbox", "s")->has_attachments);
}

TEST(EntityDecoding, SixReplacementsInOrderAndNothingElse) {
  EXPECT_EQ(graph::decode_html_entities("a&nbsp;b &amp;lt; &#160; &quot;q&quot; &#39;s&#39; &gt;&copy;"),
            "a b < &#160; \"q\" 's' >&copy;");
  EXPECT_EQ(graph::decode_html_entities("  x  "), "  x  ");
}

connectors::graph::GraphMessage graph_message(J extra) {
  J m = {{"id", "AAMk1"}};
  for (auto& [k, v] : extra.items()) m[k] = v;
  auto msg = core::json::from_text<connectors::graph::GraphMessage>(m.dump());
  EXPECT_TRUE(msg) << msg.error().text();
  return *msg;
}

TEST(GraphNormalize, FixtureMessage) {
  auto msg = graph_message({{"subject", "Renewal"},
                            {"conversationId", "conv-1"},
                            {"internetMessageId", "<m@x>"},
                            {"body", {{"contentType", "HTML"}, {"content", "  <p>Price &amp;amp; terms</p>  "}}},
                            {"from", {{"emailAddress", {{"name", "Doe, Jane"}, {"address", " Jane@Example.COM "}}}}},
                            {"toRecipients", {{{"emailAddress", {{"name", "Bob"}}}}}},
                            {"ccRecipients", {{{"emailAddress", {{"address", "c@x.com"}}}}}},
                            {"receivedDateTime", "2023-11-14T22:13:20Z"},
                            {"sentDateTime", "2023-11-14T22:13:19.5Z"},
                            {"hasAttachments", true},
                            {"meetingMessageType", "meetingRequest"}});
  auto raw = graph::graph_message_to_email_raw(msg, MailDirection::Outgoing, "o365");
  EXPECT_EQ(raw.source_kind, MailSourceKind::Graph);
  EXPECT_EQ(raw.source, "o365");
  EXPECT_EQ(raw.source_message_id, "AAMk1");
  EXPECT_EQ(raw.thread_id, "conv-1");
  EXPECT_EQ(raw.internet_message_id, "<m@x>");
  EXPECT_EQ(raw.body_text, "Price & terms");
  EXPECT_EQ(raw.from, (Recipient{"Doe, Jane", "jane@example.com"}));
  EXPECT_EQ(raw.to, (std::vector<Recipient>{{"Bob", "unknown"}}));
  EXPECT_EQ(raw.cc, (std::vector<Recipient>{{std::nullopt, "c@x.com"}}));
  EXPECT_EQ(raw.received_at, 1'700'000'000);
  EXPECT_EQ(raw.sent_at, 1'699'999'999);
  EXPECT_TRUE(raw.has_attachments);
  EXPECT_FALSE(raw.is_read);
  EXPECT_TRUE(raw.is_calendar_invite);
  EXPECT_EQ(raw.direction, MailDirection::Outgoing);
  EXPECT_TRUE(raw.attachments.empty());
}

TEST(GraphNormalize, BodyFallbacksAndCalendarType) {
  auto blank_html = graph_message({{"body", {{"contentType", "html"}, {"content", "<div> </div>"}}},
                                   {"bodyPreview", " a &amp;&amp; b "}});
  EXPECT_EQ(graph::decode_graph_body_text(blank_html), "a && b");
  auto text = graph_message({{"body", {{"contentType", "text"}, {"content", " <b>kept</b> &lt;3 "}}}});
  EXPECT_EQ(graph::decode_graph_body_text(text), "<b>kept</b> <3");
  parvix::testing::LogCapture logs;
  spdlog::set_level(spdlog::level::debug);
  EXPECT_EQ(graph::decode_graph_body_text(graph_message({{"bodyPreview", "  "}})), std::nullopt);
  EXPECT_TRUE(logs.contains("Office 365 ingestion produced empty body text message_id=AAMk1 has_body=false "
                            "has_body_preview=true"));
  spdlog::set_level(spdlog::level::info);
  auto event = graph_message({{"@odata.type", "#microsoft.graph.eventMessageRequest"}});
  EXPECT_TRUE(graph::graph_message_to_email_raw(event, MailDirection::Incoming, "s").is_calendar_invite);
  auto empty_type = graph_message({{"meetingMessageType", ""}, {"isRead", true}});
  auto raw = graph::graph_message_to_email_raw(empty_type, MailDirection::Incoming, "s");
  EXPECT_FALSE(raw.is_calendar_invite);
  EXPECT_TRUE(raw.is_read);
  EXPECT_FALSE(raw.from);
}

}  // namespace
}  // namespace parvix::pipelines::ingestion
