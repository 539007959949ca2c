#include "parvix/connectors/gmail/client.hpp"

#include <gtest/gtest.h>

#include "parvix/core/base64.hpp"
#include "parvix/testing/fake_gmail_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors::gmail {
namespace {

using nlohmann::json;
using testing::FakeGmailServer;
using testing::GmailMessageSpec;

struct GmailFixture : ::testing::Test {
  FakeGmailServer fake;
  GmailClient client{fake.access_token(), GmailClientOptions{fake.base_url()}};

  static graph::Recipient to(std::optional<std::string> address, std::optional<std::string> name = std::nullopt) {
    graph::Recipient r;
    r.email_address.address = std::move(address);
    r.email_address.name = std::move(name);
    return r;
  }
  std::string decoded_raw(const testing::RecordedRequest& request) const {
    auto body = json::parse(request.body);
    const auto& raw = body.contains("message") ? body["message"]["raw"] : body["raw"];
    EXPECT_EQ(raw.get<std::string>().find_first_of("=+/"), std::string::npos);
    return core::base64::decode(raw.get<std::string>(), core::base64::Alphabet::Url, core::base64::Padding::None)
        .value();
  }
};

TEST_F(GmailFixture, ListSendsItsParametersInOrderAndPages) {
  for (int i = 1; i <= 3; ++i) fake.add_message({.id = "m" + std::to_string(i)});
  auto page = client.list_messages(std::string("newer_than:2d in:inbox"), std::vector<std::string>{"INBOX", "UNREAD"},
                                   2, std::nullopt);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(fake.requests().back().query, "labelIds=INBOX&labelIds=UNREAD&maxResults=2&q=newer_than%3A2d+in%3Ainbox");
  ASSERT_EQ(page->messages.size(), 2u);
  ASSERT_TRUE(page->next_page_token);
  auto next = client.list_messages(std::string(""), std::vector<std::string>{}, 2, page->next_page_token);
  ASSERT_TRUE(next);
  EXPECT_EQ(fake.requests().back().query, "pageToken=2&maxResults=2&q=");
  ASSERT_EQ(next->messages.size(), 1u);
  EXPECT_EQ(next->messages[0].id, "m3");
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + fake.access_token());
}

TEST_F(GmailFixture, ReadsMessagesThreadsAndAttachments) {
  fake.add_message({.id = "m1",
                    .thread_id = "t1",
                    .text_plain = "Hi \xc3\xa9t\xc3\xa9",
                    .attachments = {{.id = "att1", .filename = "a.bin", .bytes = std::string("\x00\xff\x10", 3)}}});
  fake.add_message({.id = "m2", .thread_id = "t1"});
  auto m = client.get_message("m1");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(fake.requests().back().query, "format=full");
  EXPECT_EQ(m->payload->find_part_by_mime("text/plain")->body->decoded_data(), "Hi \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(*m->get_header("subject"), "Hello");
  auto meta = client.get_message("m1", std::string("metadata"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(fake.requests().back().query, "format=metadata");
  EXPECT_TRUE(meta->payload->parts.empty());
  auto thread = client.get_thread("t1");
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->messages.size(), 2u);
  EXPECT_EQ(fake.requests().back().query, "format=full");
  auto bytes = client.get_attachment("m1", "att1");
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(*bytes, std::string("\x00\xff\x10", 3));

  fake.script().push({.status = 200, .body = R"({"size":3})"});
  auto missing = client.get_attachment("m1", "att1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Decode error: Missing or invalid attachment data");
  fake.script().push({.status = 200, .body = R"({"size":3,"data":"+/8="})"});
  EXPECT_EQ(client.get_attachment("m1", "att1").value(), std::string("\xfb\xff"));

  fake.script().push({.status = 200, .body = R"({"threadId":"t"})"});
  auto no_id = client.get_message("m1");
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().kind, GmailErrorKind::Http);
  auto absent = client.get_message("zzz");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().status, 404);
  EXPECT_EQ(absent.error().text().rfind("API error: 404 - {", 0), 0u);
  auto bad_id = client.get_message("../threads/t1");
  ASSERT_TRUE(!bad_id && bad_id.error().status == 404) << "ids travel as one encoded segment";
  EXPECT_EQ(fake.requests().back().target, "/gmail/v1/users/me/messages/..%2Fthreads%2Ft1?format=full");
}

TEST_F(GmailFixture, RateLimitsAreReportedNotWaited) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint64_t secs;
  };
  const Case cases[] = {{{{"Retry-After", "120"}}, 120},
                        {{{"retry-after", "+7"}}, 7},
                        {{}, 60},
                        {{{"Retry-After", ""}}, 60},
                        {{{"Retry-After", "-5"}}, 60},
                        {{{"Retry-After", "1.5"}}, 60},
                        {{{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, 60},
                        {{{"Retry-After", "0"}}, 0}};
  for (const auto& c : cases) {
    fake.script().push({.status = 429, .body = "quota", .headers = c.headers});
    auto r = client.list_messages(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, GmailErrorKind::RateLimited);
    EXPECT_EQ(r.error().retry_after_secs, c.secs);
  }
  fake.script().push({.status = 429});
  EXPECT_EQ(client.list_messages(std::nullopt, std::nullopt, std::nullopt, std::nullopt).error().text(),
            "Rate limited (429): retry after 60s");
  fake.script().push({.status = 503, .body = "later"});
  EXPECT_EQ(client.get_thread("t").error().text(), "API error: 503 - later");
}

TEST_F(GmailFixture, TrashArchiveAndActionsWhoseAnswerIsNotJson) {
  testing::LogCapture logs;
  fake.add_message({.id = "m1"});
  ASSERT_TRUE(client.archive_message("m1", false));
  EXPECT_EQ(json::parse(fake.requests().back().body), (json{{"removeLabelIds", {"INBOX"}}}));
  EXPECT_EQ(fake.requests().back().header("Content-Type"), "application/json");
  ASSERT_TRUE(client.delete_message("m1", false));
  EXPECT_EQ(fake.requests().back().path, "/gmail/v1/users/me/messages/m1/trash");
  EXPECT_EQ(fake.message("m1")->at("labelIds"), (json{"UNREAD", "TRASH"}));

  fake.script().push({.status = 204, .body = "", .content_type = "text/plain"});
  EXPECT_TRUE(client.delete_message("m1", false)) << "the action was carried out; nothing to retry";
  fake.script().push({.status = 200, .body = "<html>ok</html>", .content_type = "text/html"});
  EXPECT_TRUE(client.archive_message("m1", false));

  const std::size_t before = fake.requests().size();
  EXPECT_TRUE(client.delete_message("m1", true));
  EXPECT_TRUE(client.archive_message("m1", true));
  EXPECT_TRUE(client.forward_message("m1", {to("x@example.com")}, std::nullopt, true));
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would trash Gmail message: m1"));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would archive Gmail message: m1"));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would forward Gmail message m1 to"));
}

TEST_F(GmailFixture, ForwardComposesAnHtmlMessage) {
  fake.add_message({.id = "html", .headers = {{"Subject", "FWD: quarterly"}}, .text_html = "<b>numbers</b>"});
  ASSERT_TRUE(client.forward_message("html", {to("a@example.com", "A"), to(std::nullopt), to("b@example.com")},
                                     std::string("See below"), false));
  EXPECT_EQ(
      decoded_raw(fake.requests().back()),
      "To: a@example.com, b@example.com\r\nSubject: FWD: quarterly\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
      "See below\r\n\r\n---------- Forwarded message ---------\r\n<b>numbers</b>");

  fake.add_message({.id = "plain",
                    .headers = {{"Subject", "Fw: <terms> & \"prices\""}},
                    .text_plain = "1 < 2\r\nand 'b' > a",
                    .text_html = std::nullopt});
  ASSERT_TRUE(client.forward_message("plain", {to("a@example.com")}, std::nullopt, false));
  EXPECT_EQ(
      decoded_raw(fake.requests().back()),
      "To: a@example.com\r\nSubject: Fwd: Fw: <terms> & \"prices\"\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
      "\r\n\r\n---------- Forwarded message ---------\r\n1 &lt; 2<br>\r\nand &#39;b&#39; &gt; a");

  fake.add_message({.id = "nosubj", .headers = {}, .text_plain = std::nullopt, .text_html = std::nullopt});
  ASSERT_TRUE(client.forward_message("nosubj", {to("a@example.com")}, std::nullopt, false));
  EXPECT_NE(decoded_raw(fake.requests().back()).find("\r\nSubject: Fwd: \r\n"), std::string::npos);

  const std::size_t before = fake.requests().size();
  auto nobody = client.forward_message("html", {to(std::nullopt, "Nameless")}, std::nullopt, false);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().text(), "API error: 400 - No recipients specified for forwarding");
  EXPECT_EQ(fake.requests().size(), before + 1) << "the message is read, nothing is sent";
  EXPECT_EQ(fake.requests().back().method, "GET");

  auto injected = client.forward_message("html", {to("a@example.com\r\nBcc: spy@evil.example")}, std::nullopt, false);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().status, 400);
  EXPECT_EQ(fake.sent().size(), 3u);
}

TEST_F(GmailFixture, ReplyDraftCarriesThreadingAndUtf8) {
  fake.add_message({.id = "m1",
                    .thread_id = "t9",
                    .headers = {{"FROM", "Alice <alice@example.com>"},
                                {"subject", "Pricing"},
                                {"Message-ID", "<abc@mail.example.com>"},
                                {"References", "<root@mail.example.com>"}}});
  auto draft = client.create_reply_draft("m1",
                                         "Gr\xc3\xbc\xc3\x9f"
                                         "e, \xe6\x97\xa5\xe6\x9c\xac",
                                         false, false);
  ASSERT_TRUE(draft) << draft.error().text();
  EXPECT_EQ(draft->message.thread_id, "t9");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].query, "format=metadata");
  EXPECT_EQ(reqs[1].path, "/gmail/v1/users/me/drafts");
  EXPECT_EQ(json::parse(reqs[1].body)["message"]["threadId"], "t9");
  EXPECT_EQ(decoded_raw(reqs[1]),
            "To: Alice <alice@example.com>\r\nSubject: Re: Pricing\r\nIn-Reply-To: <abc@mail.example.com>\r\n"
            "References: <root@mail.example.com> <abc@mail.example.com>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Gr\xc3\xbc\xc3\x9f"
            "e, \xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(fake.drafts().size(), 1u);
}

TEST_F(GmailFixture, ReplyDraftSubjectsAndMissingHeaders) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* subject_line;
    const char* references_line;
  };
  const Case cases[] = {
      {{{"Subject", "RE:x"}, {"Message-ID", "<m@x>"}}, "Subject: RE:x", "References: <m@x>"},
      {{{"Subject", "re: x"}}, "Subject: re: x", "References: \r\n"},
      {{{"Subject", "Fwd: x"}}, "Subject: Re: Fwd: x", nullptr},
      {{{"Subject", ""}}, "Subject: Re: \r\n", nullptr},
      {{}, "Subject: Re:\r\n", nullptr},
      {{{"Subject", " Re: x"}}, "Subject: Re:  Re: x", nullptr},
      {{{"Subject", "\xc3\x89T\xc3\x89: x"}}, "Subject: Re: \xc3\x89T\xc3\x89: x", nullptr},
      {{{"References", "<r@x>"}}, "Subject: Re:", "References: <r@x> \r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "c" + std::to_string(++n);
    fake.add_message({.id = id, .headers = c.headers});
    auto d = client.create_reply_draft(id, "ok", true, false);
    ASSERT_TRUE(d) << id;
    const std::string raw = decoded_raw(fake.requests().back());
    EXPECT_NE(raw.find(c.subject_line), std::string::npos) << raw;
    if (c.references_line) {
      EXPECT_NE(raw.find(c.references_line), std::string::npos) << raw;
    }
    EXPECT_EQ(raw.rfind("To: \r\n", 0), 0u) << "no From header: empty To line";
  }

  fake.add_message_json(json{{"id", "nothread"}, {"payload", {{"headers", json::array()}}}});
  ASSERT_TRUE(client.create_reply_draft("nothread", "ok", false, false));
  EXPECT_TRUE(json::parse(fake.requests().back().body)["message"]["threadId"].is_null());

  fake.add_message({.id = "evil", .headers = {{"Subject", "x\r\nBcc: spy@evil.example"}}});
  auto refused = client.create_reply_draft("evil", "ok", false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);

  testing::LogCapture logs;
  const std::size_t before = fake.requests().size();
  auto dry = client.create_reply_draft("c1", "ok", false, true);
  ASSERT_TRUE(dry);
  EXPECT_EQ(dry->id, "dummy_draft_id");
  EXPECT_EQ(dry->message.label_ids, (std::vector<std::string>{"DRAFT"}));
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would create reply draft for Gmail message: c1"));
}

}  // namespace
}  // namespace parvix::connectors::gmail
