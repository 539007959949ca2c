#include "parvix/testing/fake_api.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/fake_graph_server.hpp"
#include "parvix/testing/fake_oauth_server.hpp"

namespace parvix::testing {
namespace {

TEST(FakeApi, RawTargetsDecodeSegmentByASegment) {
  EXPECT_EQ(path_segments("/v1.0/users/a%40b.com/messages/x%2Fy?$top=1"),
            (std::vector<std::string>{"v1.0", "users", "a@b.com", "messages", "x/y"}));
  auto q = query_pairs("/x?labelIds=INBOX&labelIds=UNREAD&q=a+b%3Ac&flag");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[2], (std::pair<std::string, std::string>{"q", "a b:c"}));
  EXPECT_TRUE(has_query(q, "flag"));
  EXPECT_EQ(query_value(q, "labelIds"), "INBOX");
  EXPECT_EQ(query_value(q, "none", "dflt"), "dflt");
}

TEST(FakeApi, ScriptedAnswersMatchTheirPathAndAreUsedOnce) {
  FakeGraphServer graph;
  graph.add_message("inbox", FakeGraphServer::message_json({.id = "m1"}));
  auto answer = ScriptedAnswer::throttled("4");
  answer.path_contains = "/attachments";
  graph.script().push(answer);
  graph.script().push(ScriptedAnswer::malformed());
  httplib::Client c("127.0.0.1", graph.http().port());
  httplib::Headers auth{{"Authorization", "Bearer " + graph.access_token()}};
  auto first = c.Get("/v1.0/me/messages/m1", auth);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "<html>upstream error</html>");
  auto throttled = c.Get("/v1.0/me/messages/m1/attachments", auth);
  ASSERT_TRUE(throttled);
  EXPECT_EQ(throttled->status, 429);
  EXPECT_EQ(throttled->get_header_value("Retry-After"), "4");
  EXPECT_EQ(graph.script().pending(), 0u);
  auto normal = c.Get("/v1.0/me/messages/m1", auth);
  ASSERT_TRUE(normal);
  EXPECT_EQ(nlohmann::json::parse(normal->body)["id"], "m1");
  EXPECT_EQ(c.Get("/v1.0/me/messages/m1")->status, 401) << "no token, no mail";
}

TEST(FakeApi, GraphPlainListingsHonourDateFilters) {
  FakeGraphServer graph;
  graph.add_message("inbox", FakeGraphServer::message_json({.id = "old", .received = "2025-12-01T00:00:00Z"}));
  graph.add_message("inbox", FakeGraphServer::message_json({.id = "new", .received = "2026-01-02T00:00:00Z"}));
  httplib::Client c("127.0.0.1", graph.http().port());
  auto r = c.Get("/v1.0/me/mailFolders/inbox/messages?$filter=receivedDateTime%20ge%202026-01-01T00:00:00Z",
                 httplib::Headers{{"Authorization", "Bearer " + graph.access_token()}});
  ASSERT_TRUE(r);
  auto value = nlohmann::json::parse(r->body)["value"];
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0]["id"], "new");
}

TEST(FakeApi, OAuthServerRefusesAuthorizationHeadersAndUnknownGrants) {
  FakeOAuthServer oauth;
  httplib::Client c("127.0.0.1", oauth.http().port());
  auto with_auth = c.Post("/token", httplib::Headers{{"Authorization", "Basic x"}}, "client_id=a&grant_type=refresh_token",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(with_auth);
  EXPECT_EQ(with_auth->status, 400);
  auto unknown = c.Post("/token", "client_id=a&grant_type=refresh_token&refresh_token=zzz", "application/x-www-form-urlencoded");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->body.find("invalid_grant"), std::string::npos);
}

}  // namespace
}  // namespace parvix::testing
