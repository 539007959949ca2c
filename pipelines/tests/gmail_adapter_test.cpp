// The Gmail ingestion adapter against the fake Gmail API.
#include <gtest/gtest.h>

#include "parvix/pipelines/ingestion/gmail.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_gmail_server.hpp"

namespace parvix::pipelines::ingestion::gmail {
namespace {

using parvix::testing::FakeGmailServer;
using parvix::testing::GmailMessageSpec;
using parvix::testing::ScriptedAnswer;

class GmailAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"m1", "m2", "m3"}) {
      GmailMessageSpec spec;
      spec.id = id;
      spec.text_plain = std::string("body of ") + id;
      server_.add_message(spec);
    }
    GmailMessageSpec sent;
    sent.id = "s1";
    sent.labels = {"SENT"};
    server_.add_message(sent);
  }

  GmailEmailAdapter adapter(std::string token = "gmail-token") {
    GmailAdapterOptions options;
    options.client.base_url = server_.base_url();
    options.sleeper = &sleeper_;
    options.clock = &clock_;
    options.refresh_token = [this]() -> std::expected<std::string, std::string> {
      ++refreshes_;
      return refreshed_token_;
    };
    return GmailEmailAdapter(std::move(token), "work", options);
  }

  std::vector<std::string> ids(const FetchResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.emails) out.push_back(e.source_message_id);
    return out;
  }

  std::vector<std::string> list_queries() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.path.ends_with("/users/me/messages")) out.push_back(r.query);
    return out;
  }

  FakeGmailServer server_;
  parvix::testing::FakeClock clock_{1'767'225'600};
  parvix::testing::RecordingSleeper sleeper_;
  int refreshes_ = 0;
  std::string refreshed_token_ = "gmail-token";
};

TEST_F(GmailAdapterTest, ReadsOnePageAndReturnsTheNextCursor) {
  auto a = adapter();
  auto first = a.fetch_emails("inbox", 2, nullptr);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(first->emails[0].source, "work");
  EXPECT_EQ(first->emails[0].body_text, "body of m1");
  EXPECT_EQ(first->skipped, 0u);
  EXPECT_FALSE(first->stopped_at);
  EXPECT_EQ(first->state.next_link, "2");
  EXPECT_EQ(first->state.last_message_id, "m2");
  EXPECT_EQ(first->state.last_sync_at, 1'767'225'600);
  EXPECT_FALSE(first->state.delta_link);

  auto last = a.fetch_emails("INBOX", std::nullopt, &first->state);
  ASSERT_TRUE(last);
  EXPECT_EQ(ids(*last), (std::vector<std::string>{"m3"}));
  EXPECT_FALSE(last->state.next_link);
  EXPECT_EQ(list_queries(), (std::vector<std::string>{"labelIds=INBOX&maxResults=2", "labelIds=INBOX&pageToken=2"}));
  for (const auto& r : server_.requests()) {
    if (r.path.find("/messages/m") != std::string::npos) EXPECT_EQ(r.query, "format=full");
  }
}

TEST_F(GmailAdapterTest, FolderNamesQueryAndCursorFields) {
  auto a = adapter();
  a.set_query("after:2026/01/01");
  SyncState delta_only;
  delta_only.delta_link = "ignored";
  auto all = a.fetch_emails("Inbox", std::nullopt, &delta_only);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->emails.size(), 4u);
  auto sent = a.fetch_emails("sentitems", -3, nullptr);
  ASSERT_TRUE(sent);
  ASSERT_EQ(ids(*sent), (std::vector<std::string>{"s1"}));
  EXPECT_EQ(sent->emails[0].direction, MailDirection::Outgoing);
  EXPECT_EQ(list_queries(), (std::vector<std::string>{"q=after%3A2026%2F01%2F01",
                                                      "labelIds=SENT&maxResults=-3&q=after%3A2026%2F01%2F01"}));
  EXPECT_EQ(labels_for_folder("drafts"), std::vector<std::string>{"DRAFT"});
  EXPECT_TRUE(labels_for_folder("Spam").empty());
}

TEST_F(GmailAdapterTest, ARateLimitedMessageWaitsCappedAndIsStoredInTheSameRun) {
  server_.script().push({.status = 429, .body = "{}", .headers = {{"Retry-After", "3600"}}, .path_contains = "/messages/m2"});
  auto a = adapter();
  auto page = a.fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(ids(*page), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(page->skipped, 0u);
  EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)}));
}

ScriptedAnswer for_message(ScriptedAnswer answer, const char* id) {
  answer.path_contains = std::string("/messages/") + id;
  return answer;
}

TEST_F(GmailAdapterTest, AMessageThatStillFailsStopsThePageAndIsReadNextCycle) {
  server_.script().push_times(3, for_message(ScriptedAnswer::throttled("2"), "m2"));
  auto a = adapter();
  SyncState cursor;
  cursor.next_link = "0";
  cursor.last_message_id = "before";
  auto page = a.fetch_emails("inbox", std::nullopt, &cursor);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(ids(*page), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(page->stopped_at, "m2");
  EXPECT_EQ(page->skipped, 0u);
  EXPECT_EQ(page->state.next_link, "0");
  EXPECT_EQ(page->state.last_message_id, "m1");
  EXPECT_EQ(sleeper_.waits().size(), 2u);

  auto again = a.fetch_emails("inbox", std::nullopt, &page->state);
  ASSERT_TRUE(again);
  EXPECT_EQ(ids(*again), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_FALSE(again->stopped_at);
  EXPECT_FALSE(again->state.next_link);
  EXPECT_EQ(again->state.last_message_id, "m3");

  // A server error stops the page the same way, without waiting.
  server_.script().push(for_message(ScriptedAnswer::server_error(), "m1"));
  auto failed = a.fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->emails.empty());
  EXPECT_EQ(failed->stopped_at, "m1");
  EXPECT_FALSE(failed->state.next_link);
  EXPECT_FALSE(failed->state.last_message_id);
}

TEST_F(GmailAdapterTest, AMessageThatCanNeverBeReadIsSkipped) {
  // Deleted since the listing, and an answer that does not read as a message.
  server_.script().push(for_message({.status = 404, .body = R"({"error":{"code":404}})"}, "m2"));
  server_.script().push(for_message(ScriptedAnswer::malformed(), "m3"));
  auto page = adapter().fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(*page), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(page->skipped, 2u);
  EXPECT_FALSE(page->stopped_at);
  EXPECT_EQ(page->state.last_message_id, "m3");
}

TEST_F(GmailAdapterTest, AnUnauthorizedAnswerRefreshesTheTokenOnce) {
  auto stale = adapter("stale-token");
  auto page = stale.fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->emails.size(), 3u);
  EXPECT_EQ(refreshes_, 1);

  refreshes_ = 0;
  server_.script().push(for_message({.status = 401, .body = "{}"}, "m2"));
  server_.script().push(for_message({.status = 401, .body = "{}"}, "m3"));
  auto a = adapter();
  auto second = a.fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(*second), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(second->stopped_at, "m3");
  EXPECT_EQ(refreshes_, 1);
  for (const auto& r : server_.requests()) EXPECT_EQ(r.query.find("token"), std::string::npos);
}

TEST_F(GmailAdapterTest, AFailingListingFailsTheCall) {
  server_.script().push(ScriptedAnswer::throttled());
  auto a = adapter();
  auto page = a.fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), "Ingestion error: Gmail API error: Rate limited (429): retry after 60s");
  EXPECT_TRUE(sleeper_.waits().empty());
  refreshed_token_ = "still-wrong";
  auto refused = adapter("stale").fetch_emails("inbox", std::nullopt, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("Ingestion error: Gmail API error: API error: 401 - "));
  EXPECT_EQ(refreshes_, 1);
}

}  // namespace
}  // namespace parvix::pipelines::ingestion::gmail
