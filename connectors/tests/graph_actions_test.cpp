#include <gtest/gtest.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_graph_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors::graph {
namespace {

using nlohmann::json;
using testing::FakeGraphServer;

struct GraphActions : ::testing::Test {
  FakeGraphServer fake;
  testing::RecordingSleeper sleeper;
  GraphClient client{fake.access_token(), GraphClientOptions{fake.base_url(), &sleeper}};
  GraphActions() { fake.add_message("inbox", FakeGraphServer::message_json({.id = "m1"})); }
  json last_body() const { return json::parse(fake.requests().back().body); }
};

TEST_F(GraphActions, DryRunsSendNothing) {
  testing::LogCapture logs;
  const json event = {{"subject", "Demo"}};
  EXPECT_TRUE(client.move_message("m1", "f2", true));
  EXPECT_TRUE(client.archive_message("m1", true));
  EXPECT_TRUE(client.delete_message("m1", true));
  EXPECT_TRUE(client.forward_message("m1", {}, std::nullopt, true));
  EXPECT_EQ(client.set_message_categories("m1", {"Deal", "Urgent"}, true).value(),
            (std::vector<std::string>{"Deal", "Urgent"}));
  EXPECT_EQ(client.create_calendar_event(event, true).value(), event);
  EXPECT_EQ(client.update_calendar_event("e1", event, true).value(), event);
  EXPECT_TRUE(client.delete_calendar_event("e1", true));
  auto draft = client.create_reply_draft("m1", "hi", false, true);
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->id, "dry-run-id");
  EXPECT_EQ(draft->subject, "Dry Run Reply");
  EXPECT_EQ(fake.requests().size(), 0u);
  EXPECT_EQ(logs.count("[DRY RUN] Would"), 9u);
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would move message m1 to folder archive"));
  EXPECT_TRUE(
      logs.contains(spdlog::level::info, R"([DRY RUN] Would create calendar event payload: {"subject":"Demo"})"));
}

TEST_F(GraphActions, WritesSendTheirRequests) {
  testing::LogCapture logs;
  ASSERT_TRUE(client.archive_message("m1", false));
  EXPECT_EQ(fake.requests().back().path, "/v1.0/me/messages/m1/move");
  EXPECT_EQ(last_body(), (json{{"destinationId", "archive"}}));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "Moved message m1 to folder archive"));
  EXPECT_EQ(fake.message("m1")->value("parentFolderId", ""), "archive");

  Recipient bob;
  bob.email_address.address = "bob@example.com";
  ASSERT_TRUE(client.forward_message("m1", {bob}, std::nullopt, false));
  EXPECT_EQ(last_body(),
            (json{{"comment", ""},
                  {"toRecipients", {{{"emailAddress", {{"name", nullptr}, {"address", "bob@example.com"}}}}}}}));
  ASSERT_TRUE(client.forward_message("m1", {}, std::string("FYI"), false));
  EXPECT_EQ(last_body()["toRecipients"], json::array());

  auto categories = client.set_message_categories("m1", {"Deal"}, false);
  ASSERT_TRUE(categories);
  EXPECT_EQ(fake.requests().back().method, "PATCH");
  EXPECT_EQ(*categories, (std::vector<std::string>{"Deal"}));
  fake.script().push({.status = 200, .body = R"({"categories":["A",5,"B"]})"});
  EXPECT_EQ(client.set_message_categories("m1", {"X"}, false).value(), (std::vector<std::string>{"A", "B"}));
  fake.script().push({.status = 200, .body = "nope", .content_type = "text/plain"});
  EXPECT_TRUE(client.set_message_categories("m1", {"X"}, false).value().empty());

  auto created = client.create_calendar_event({{"subject", "Demo"}}, false);
  ASSERT_TRUE(created);
  const std::string event_id = created->value("id", "");
  EXPECT_FALSE(event_id.empty());
  auto updated = client.update_calendar_event(event_id, {{"subject", "Demo 2"}}, false);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->value("subject", ""), "Demo 2");
  ASSERT_TRUE(client.delete_calendar_event(event_id, false));
  EXPECT_TRUE(fake.events().empty());
  fake.script().push({.status = 201, .body = "", .content_type = "text/plain"});
  EXPECT_EQ(client.create_calendar_event({{"subject", "x"}}, false).value(), json::object());

  ASSERT_TRUE(client.delete_message("m1", false));
  EXPECT_FALSE(fake.message("m1"));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "Deleted message m1"));
}

TEST_F(GraphActions, FailuresAreApiErrorsWithoutRetry) {
  for (int status : {429, 503}) {
    fake.script().push({.status = status, .body = "busy", .headers = {{"Retry-After", "1"}}});
    auto r = client.move_message("m1", "f", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), fmt::format("API error: {} - busy", status));
  }
  auto gone = client.delete_calendar_event("nope", false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().status, 404);
  EXPECT_TRUE(sleeper.waits().empty());

  client.set_target_mailbox("team@contoso.com");
  fake.add_message("inbox", FakeGraphServer::message_json({.id = "t1"}), "team@contoso.com");
  ASSERT_TRUE(client.delete_message("t1", false));
  EXPECT_EQ(fake.requests().back().target, "/v1.0/users/team%40contoso.com/messages/t1");
  auto bad = client.delete_message("a\nb", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, GraphErrorKind::Http);
}

TEST(ComposeReplyBodyHtml, EscapesAndBreaksLines) {
  struct Case {
    const char* text;
    std::optional<std::string> existing;
    const char* html;
  };
  const Case cases[] = {
      {"", std::nullopt, "<div>Thank you.</div>"},
      {" \r\n\t ", std::string("<p>quoted</p>"), "<div>Thank you.</div><br><br><p>quoted</p>"},
      {"Line one\r\n\r\nLine two", std::nullopt, "<div>Line one<br><br>Line two</div>"},
      {"a\rb", std::nullopt, "<div>a<br>b</div>"},
      {"&<>\"' caf\xc3\xa9", std::nullopt, "<div>&amp;&lt;&gt;&quot;&#39; caf\xc3\xa9</div>"},
      {"Hi", std::string(" \n "), "<div>Hi</div>"},
      {"Hi", std::string("\n\n<html><body>q</body></html>\n"), "<div>Hi</div><br><br><html><body>q</body></html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_reply_body_html(c.text, c.existing), c.html) << c.text;
}

TEST_F(GraphActions, ReplyDraftPutsTheTextAboveGraphsQuote) {
  auto draft = client.create_reply_draft("m1", "Sounds <good>", true, false);
  ASSERT_TRUE(draft) << draft.error().text();
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1.0/me/messages/m1/createReplyAll");
  EXPECT_EQ(reqs[0].header("Content-Length"), "0");
  EXPECT_EQ(reqs[1].method, "PATCH");
  EXPECT_EQ(reqs[1].path, "/v1.0/me/messages/" + draft->id);
  const auto body = json::parse(reqs[1].body)["body"];
  EXPECT_EQ(body["contentType"], "HTML");
  const std::string content = body["content"];
  EXPECT_EQ(content.rfind("<div>Sounds &lt;good&gt;</div><br><br><html>", 0), 0u) << content;
  EXPECT_EQ(fake.message(draft->id)->at("body").value("content", ""), content);
}

TEST_F(GraphActions, ReplyDraftRereadsAnEmptyBodyAndReportsAFailedUpdate) {
  testing::LogCapture logs;
  fake.script().push({.status = 201, .body = R"({"id":"d9","body":{"contentType":"html","content":"  "}})"});
  fake.script().push({.status = 200, .body = R"({"id":"d9","body":{"contentType":"html","content":"<p>q</p>"}})"});
  fake.script().push({.status = 400, .body = "bad body"});
  auto r = client.create_reply_draft("m1", "", false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "API error: 400 - bad body");
  EXPECT_TRUE(logs.contains(spdlog::level::err, "Failed to update draft body: bad body"));
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].path, "/v1.0/me/messages/d9");
  EXPECT_EQ(json::parse(reqs[2].body)["body"]["content"], "<div>Thank you.</div><br><br><p>q</p>");

  fake.script().push({.status = 403, .body = "denied"});
  auto refused = client.create_reply_draft("m1", "x", false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(fake.requests().size(), 4u);
}

}  // namespace
}  // namespace parvix::connectors::graph
