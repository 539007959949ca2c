#include "parvix/connectors/graph/client.hpp"

#include <gtest/gtest.h>

#include "parvix/connectors/graph/sync.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_graph_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors::graph {
namespace {

using std::chrono::seconds;
using testing::FakeGraphServer;
using testing::GraphMessageSpec;
using testing::RecordingSleeper;
using testing::ScriptedAnswer;

struct GraphFixture : ::testing::Test {
  FakeGraphServer fake;
  RecordingSleeper sleeper;
  GraphClient client{fake.access_token(), GraphClientOptions{fake.base_url(), &sleeper}};

  void add(int n, const std::string& folder = "inbox") {
    for (int i = 1; i <= n; ++i) {
      GraphMessageSpec s;
      s.id = folder + "-" + std::to_string(fake.message_count(folder) + 1);
      s.received = "2026-01-0" + std::to_string(1 + fake.message_count(folder) % 9) + "T10:00:00Z";
      fake.add_message(folder, FakeGraphServer::message_json(s));
    }
  }
  std::vector<std::chrono::milliseconds> waits() const { return sleeper.waits(); }
};

TEST_F(GraphFixture, FreshDeltaListingFollowsNextLinksAndEndsWithADeltaLink) {
  add(5);
  auto first = client.list_messages("inbox", std::nullopt, true, std::nullopt, 2);
  ASSERT_TRUE(first) << first.error().text();
  const auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.path, "/v1.0/me/mailFolders/inbox/messages/delta");
  EXPECT_EQ(sent.query, "$select=" + std::string(kMessageFieldList) + "&$top=2");
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + fake.access_token());

  std::vector<std::string> ids;
  auto page = *first;
  for (int guard = 0; guard < 10; ++guard) {
    for (const auto& m : page.messages) ids.push_back(m.id);
    if (!page.next_link) break;
    auto next = client.list_messages("inbox", page.next_link, true, std::string("ignored"), 50);
    ASSERT_TRUE(next) << next.error().text();
    page = *next;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"inbox-1", "inbox-2", "inbox-3", "inbox-4", "inbox-5"}));
  ASSERT_TRUE(page.delta_link);
  EXPECT_EQ(fake.requests().size(), 3u);
  EXPECT_EQ(fake.requests()[1].target.find("ignored"), std::string::npos) << "a link is requested as handed in";

  add(2);
  auto changes = client.list_messages("inbox", page.delta_link, true, std::nullopt, std::nullopt);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->messages.size(), 2u);
  EXPECT_EQ(changes->messages[0].id, "inbox-6");
  EXPECT_TRUE(waits().empty());
}

TEST_F(GraphFixture, FreshUrlsForPlainListingsFiltersAndTargetMailboxes) {
  auto plain = client.list_messages("sentitems", std::nullopt, false,
                                    std::string("receivedDateTime ge 2026-01-01T00:00:00Z"), std::nullopt);
  ASSERT_TRUE(plain) << plain.error().text();
  const auto q = testing::query_pairs(fake.requests().back().target);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].first, "$select");
  EXPECT_EQ(q[1], (std::pair<std::string, std::string>{"$filter", "receivedDateTime ge 2026-01-01T00:00:00Z"}));
  EXPECT_EQ(q[2], (std::pair<std::string, std::string>{"$orderby", "receivedDateTime desc"}));
  EXPECT_EQ(q[3], (std::pair<std::string, std::string>{"$top", "100"}));

  client.set_target_mailbox("shared box@contoso.com");
  EXPECT_EQ(client.target_endpoint(), "users/shared%20box%40contoso.com");
  fake.add_message("inbox", FakeGraphServer::message_json({.id = "s1"}), "shared box@contoso.com");
  auto shared = client.list_messages("inbox", std::nullopt, true, std::nullopt, 1);
  ASSERT_TRUE(shared) << shared.error().text();
  EXPECT_EQ(fake.requests().back().target.rfind(
                "/v1.0/users/shared%20box%40contoso.com/mailFolders/inbox/messages/delta?", 0),
            0u);
  ASSERT_EQ(shared->messages.size(), 1u);

  client.set_target_mailbox(std::nullopt);
  const std::size_t before = fake.requests().size();
  auto evil_folder =
      client.list_messages("inbox/../../users/ceo@contoso.com/mailFolders/inbox", std::nullopt, true, std::nullopt, 1);
  ASSERT_TRUE(evil_folder);
  EXPECT_EQ(fake.requests().back().path,
            "/v1.0/me/mailFolders/inbox/../../users/ceo@contoso.com/mailFolders/inbox/messages/delta")
      << "the folder travels as one encoded segment";
  EXPECT_EQ(fake.requests().back().target.find("/../"), std::string::npos);
  for (const char* bad : {"in\r\nbox", "..", ""}) {
    auto r = client.list_messages(bad, std::nullopt, true, std::nullopt, 1);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, GraphErrorKind::Http);
  }
  EXPECT_EQ(fake.requests().size(), before + 1);
}

TEST_F(GraphFixture, LinksOutsideTheBaseUrlAreRefusedWithoutSendingTheToken) {
  testing::FakeHttpServer other;
  other.server().Get(
      ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  other.start();
  for (std::string link : std::vector<std::string>{
           other.base_url() + "/v1.0/me/messages/delta?$skiptoken=1", "http://127.0.0.1:1/v1.0/me/messages",
           fake.base_url() + "/../beta/me/messages", "https://graph.microsoft.com@127.0.0.1/v1.0/me"}) {
    auto r = client.list_messages("inbox", link, true, std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << link;
    EXPECT_EQ(r.error().kind, GraphErrorKind::Http);
    EXPECT_NE(r.error().text().find("not under the Graph base URL"), std::string::npos) << r.error().text();
    auto g = client.get_with_retry(link);
    ASSERT_FALSE(g);
  }
  EXPECT_EQ(other.request_count(), 0u);
  EXPECT_EQ(fake.requests().size(), 0u);

  GraphClient plain_http("t", GraphClientOptions{"http://graph.example.com/v1.0", &sleeper});
  auto r = plain_http.get_message("m1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not https or loopback"), std::string::npos);
}

TEST_F(GraphFixture, ThrottlingWaitsRetryAfterThenGivesUp) {
  testing::LogCapture logs;
  add(1);
  fake.script().push({.status = 429, .body = "slow", .headers = {{"Retry-After", "3"}}});
  auto ok = client.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->messages.size(), 1u);
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{seconds(3)}));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "Rate limited (429), attempt 1/3, waiting 3s before retry"));

  fake.script().push_times(3, {.status = 429, .headers = {{"Retry-After", "7"}}});
  auto limited = client.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, GraphErrorKind::RateLimited);
  EXPECT_EQ(limited.error().text(), "Rate limited (429): retry after 7s");
  EXPECT_TRUE(logs.contains(spdlog::level::err, "Rate limited after 3 attempts, giving up"));

  for (const char* unusable : {"1.5", "Wed, 21 Oct 2026 07:28:00 GMT", "+", "-1", "99999999999999999999999"}) {
    RecordingSleeper fresh;
    GraphClient c(fake.access_token(), GraphClientOptions{fake.base_url(), &fresh});
    fake.script().push_times(3, {.status = 429, .headers = {{"Retry-After", unusable}}});
    auto r = c.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().retry_after_secs, 30u) << unusable;
    EXPECT_EQ(fresh.waits(), (std::vector<std::chrono::milliseconds>{seconds(30), seconds(30)})) << unusable;
  }

  RecordingSleeper capped;
  GraphClient c(fake.access_token(), GraphClientOptions{fake.base_url(), &capped});
  fake.script().push_times(3, {.status = 429, .headers = {{"Retry-After", "86400"}}});
  auto huge = c.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().retry_after_secs, 86400u) << "the reported value stays as received";
  EXPECT_EQ(capped.waits(), (std::vector<std::chrono::milliseconds>{kMaxRetryWait, kMaxRetryWait}));
}

TEST_F(GraphFixture, ServerErrorsBackOffAndOtherStatusesFailAtOnce) {
  testing::LogCapture logs;
  fake.script().push({.status = 503, .body = "one", .headers = {{"Retry-After", "120"}}});
  fake.script().push({.status = 502, .body = "two"});
  fake.script().push({.status = 503, .body = "three"});
  auto r = client.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GraphErrorKind::Api);
  EXPECT_EQ(r.error().text(), "API error: 503 - three");
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{seconds(2), seconds(4)}));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "Server error 503, attempt 1/3, retrying in 2s"));
  EXPECT_TRUE(logs.contains(spdlog::level::err, "Server error 503 after 3 attempts, giving up"));

  for (int status : {404, 401, 410}) {
    fake.script().push({.status = status, .body = "gone"});
    auto e = client.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().status, status);
    EXPECT_EQ(e.error().body, "gone");
  }
  EXPECT_EQ(waits().size(), 2u);

  fake.script().push({.status = 200, .body = "not json", .content_type = "text/plain"});
  auto empty = client.list_messages("inbox", std::nullopt, true, std::nullopt, std::nullopt);
  ASSERT_TRUE(empty) << "a 2xx page that does not read is an empty page";
  EXPECT_TRUE(empty->messages.empty());
}

TEST_F(GraphFixture, GetWithRetryHonoursRetryAfterForServerErrors) {
  fake.script().push_times(3, {.status = 503, .headers = {{"Retry-After", "9"}}});
  auto r = client.get_with_retry(client.find_by_message_id_url("<x@y>"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 503);
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{seconds(9), seconds(9)}));

  fake.script().push_times(3, {.status = 429, .headers = {{"Retry-After", "5"}}});
  auto limited = client.get_with_retry(client.find_by_message_id_url("<x@y>"));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, GraphErrorKind::RateLimited);
  EXPECT_EQ(limited.error().retry_after_secs, 30u);
}

TEST_F(GraphFixture, SingleReadsAreStrict) {
  fake.add_message("inbox", FakeGraphServer::message_json({.id = "m1", .subject = "Quarterly"}));
  fake.add_attachment("m1", {{"id", "a1"},
                             {"name", "deck.pdf"},
                             {"contentType", "application/pdf"},
                             {"size", 3},
                             {"isInline", false},
                             {"contentBytes", "YWJj"}});
  auto m = client.get_message("m1");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->subject, "Quarterly");
  auto folder = client.get_mail_folder("inbox");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->display_name, "Inbox");
  auto list = client.list_attachments("m1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE((*list)[0].content_bytes);
  auto one = client.get_attachment("m1", "a1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->content_bytes, "YWJj");

  auto missing = client.get_message("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_NE(missing.error().text().find("ErrorItemNotFound"), std::string::npos);

  fake.script().push({.status = 200, .body = R"({"subject":"no id"})"});
  auto undecodable = client.get_message("m1");
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().kind, GraphErrorKind::Http);
  EXPECT_NE(undecodable.error().text().find("missing field `id`"), std::string::npos) << undecodable.error().text();

  fake.script().push({.status = 429, .headers = {{"Retry-After", "1"}}});
  auto throttled = client.get_message("m1");
  ASSERT_FALSE(throttled);
  EXPECT_EQ(throttled.error().kind, GraphErrorKind::Api) << "single reads do not retry";
  EXPECT_TRUE(waits().empty());

  GraphClient wrong("wrong-token", GraphClientOptions{fake.base_url(), &sleeper});
  auto unauthorized = wrong.get_message("m1");
  ASSERT_FALSE(unauthorized);
  EXPECT_EQ(unauthorized.error().status, 401);
}

TEST_F(GraphFixture, SyncFolderPicksItsLink) {
  add(3);
  EmailSyncer syncer(client);
  auto fresh = syncer.sync_folder("inbox", std::nullopt, std::nullopt, std::nullopt, 2, false);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fake.requests().back().path.find("/messages/delta"), std::string::npos);
  ASSERT_TRUE(fresh->next_link);
  auto next = syncer.sync_folder("inbox", std::string(fake.base_url() + "/me/stale-delta"), fresh->next_link,
                                 std::nullopt, std::nullopt, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(fake.requests().back().target.find("stale-delta"), std::string::npos);
  ASSERT_TRUE(next->delta_link);
  auto delta = syncer.sync_folder("inbox", next->delta_link, std::nullopt, std::nullopt, std::nullopt, true);
  ASSERT_TRUE(delta);
  EXPECT_NE(fake.requests().back().target.find("$deltatoken="), std::string::npos);
  auto window = syncer.sync_folder("inbox", std::nullopt, std::nullopt,
                                   std::string("receivedDateTime ge 2026-01-01T00:00:00Z"), 10, true);
  ASSERT_TRUE(window);
  EXPECT_EQ(fake.requests().back().path, "/v1.0/me/mailFolders/inbox/messages");
  ASSERT_EQ(window->messages.size(), 3u);
  EXPECT_EQ(window->messages[0].id, "inbox-3") << "plain listings come newest first";
}

}  // namespace
}  // namespace parvix::connectors::graph
