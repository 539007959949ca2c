#include <gtest/gtest.h>

#include "parvix/connectors/gmail/oauth.hpp"
#include "parvix/connectors/graph/oauth.hpp"
#include "parvix/connectors/oauth_utils.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_oauth_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors {
namespace {

using std::chrono::seconds;
using testing::DevicePoll;
using testing::FakeOAuthServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct DeviceFlows : ::testing::Test {
  FakeOAuthServer fake;
  testing::FakeClock clock;
  testing::RecordingSleeper sleeper{&clock};
  gmail::oauth::DeviceCodeFlow google{"g-client", std::nullopt, {fake.base_url(), &sleeper, &clock}};
  graph::oauth::DeviceCodeFlow microsoft{"m-client", {fake.base_url(), &sleeper, &clock}};
  std::vector<std::chrono::milliseconds> waits() const { return sleeper.waits(); }
};

TEST_F(DeviceFlows, GoogleStartPollAndRefresh) {
  auto start = google.start();
  ASSERT_TRUE(start) << start.error().message;
  EXPECT_EQ(start->user_code, fake.user_code());
  EXPECT_EQ(start->verification_url, "https://www.google.com/device");
  auto reqs = fake.requests();
  EXPECT_EQ(reqs[0].path, "/device/code");
  EXPECT_EQ(FakeOAuthServer::form(reqs[0]),
            (Pairs{{"client_id", "g-client"}, {"scope", std::string(gmail::oauth::kGmailReadonlyScope)}}));
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].header("Authorization"), "");

  fake.push_polls({DevicePoll::Pending, DevicePoll::SlowDown, DevicePoll::Pending, DevicePoll::Success});
  const std::int64_t t0 = clock.unix_seconds();
  auto tokens = google.poll_for_token(start->device_code, seconds(5), seconds(start->expires_in));
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{seconds(5), seconds(5), seconds(10), seconds(10)}))
      << "slow_down slows every later poll";
  EXPECT_EQ(tokens->access_token, "access-1");
  EXPECT_EQ(tokens->refresh_token, "refresh-1");
  EXPECT_EQ(tokens->expires_at, t0 + 30 + 3599);
  EXPECT_EQ(FakeOAuthServer::form(fake.requests().back()),
            (Pairs{{"client_id", "g-client"},
                   {"device_code", fake.device_code()},
                   {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));

  fake.set_issue_refresh_token(false);
  auto refreshed = google.refresh_token("refresh-1");
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  EXPECT_EQ(refreshed->access_token, "access-2");
  EXPECT_EQ(refreshed->refresh_token, "refresh-1") << "a refresh without a new refresh token keeps the old one";

  auto revoked = google.refresh_token("refresh-unknown");
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().kind, core::AuthErrorKind::RefreshFailed);
  EXPECT_EQ(revoked.error().message.rfind("Refresh failed: Token refresh failed: {", 0), 0u) << revoked.error().message;
  EXPECT_NE(revoked.error().message.find("invalid_grant"), std::string::npos);
}

TEST_F(DeviceFlows, GoogleSecretAndTokenWithoutRefreshToken) {
  gmail::oauth::DeviceCodeFlow with_secret{"g-client", std::string("s3cret"), {fake.base_url(), &sleeper, &clock}};
  ASSERT_TRUE(with_secret.start());
  EXPECT_EQ(FakeOAuthServer::form(fake.requests().back()).back(),
            (std::pair<std::string, std::string>{"client_secret", "s3cret"}));
  fake.set_issue_refresh_token(false);
  fake.set_issue_id_token(true);
  auto tokens = with_secret.poll_for_token(fake.device_code(), seconds(5));
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->refresh_token, "");
  EXPECT_EQ(tokens->id_token, "id-token-1");
  EXPECT_EQ(FakeOAuthServer::form(fake.requests().back()).back().first, "client_secret");
}

TEST_F(DeviceFlows, PollingEndsOnErrorsAndAtExpiry) {
  fake.push_polls({DevicePoll::Pending, DevicePoll::Expired});
  auto expired = google.poll_for_token(fake.device_code(), seconds(5));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message.rfind("Refresh failed: Token poll failed: {", 0), 0u) << expired.error().message;
  EXPECT_NE(expired.error().message.find("expired_token"), std::string::npos);

  fake.push_polls({DevicePoll::Denied});
  auto denied = microsoft.poll_for_token(fake.device_code(), seconds(5));
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().message.find("access_denied"), std::string::npos);

  // A server that says "pending" for ever: polling stops once the code's lifetime is over.
  for (int i = 0; i < 100; ++i) fake.push_polls({DevicePoll::Pending});
  const std::size_t before = fake.requests().size();
  auto stalled = microsoft.poll_for_token(fake.device_code(), seconds(5), seconds(60));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message,
            "Refresh failed: Token poll failed: the device code expired before sign-in completed");
  EXPECT_EQ(fake.requests().size() - before, 11u);
}

TEST_F(DeviceFlows, MicrosoftStartPollAndRefresh) {
  auto start = microsoft.start();
  ASSERT_TRUE(start) << start.error().message;
  EXPECT_EQ(start->verification_uri, "https://microsoft.com/devicelogin");
  EXPECT_EQ(fake.requests()[0].path, "/common/oauth2/v2.0/devicecode");
  EXPECT_EQ(FakeOAuthServer::form(fake.requests()[0]),
            (Pairs{{"client_id", "m-client"}, {"scope", std::string(graph::oauth::kDefaultScope)}}));

  fake.push_polls({DevicePoll::Pending, DevicePoll::SlowDown, DevicePoll::Success});
  auto tokens = microsoft.poll_for_token(start->device_code, seconds(5));
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{seconds(5), seconds(5), seconds(10)}));
  EXPECT_EQ(FakeOAuthServer::form(fake.requests().back()),
            (Pairs{{"client_id", "m-client"},
                   {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                   {"device_code", fake.device_code()}}));

  auto refreshed = microsoft.refresh_token(tokens->refresh_token);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->refresh_token, "refresh-2");
  EXPECT_EQ(FakeOAuthServer::form(fake.requests().back()),
            (Pairs{{"client_id", "m-client"},
                   {"grant_type", "refresh_token"},
                   {"refresh_token", tokens->refresh_token},
                   {"scope", std::string(graph::oauth::kDefaultScope)}}));
}

TEST_F(DeviceFlows, BadAnswersAndEndpoints) {
  fake.script().push(
      {.status = 200, .body = R"({"device_code":"d","user_code":"u","verification_url":"v","expires_in":900})"});
  auto no_interval = google.start();
  ASSERT_FALSE(no_interval);
  EXPECT_NE(no_interval.error().message.find("missing field `interval`"), std::string::npos)
      << no_interval.error().message;
  fake.script().push(
      {.status = 200,
       .body = R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":900,"interval":5})"});
  auto no_message = microsoft.start();
  ASSERT_FALSE(no_message);
  EXPECT_NE(no_message.error().message.find("missing field `message`"), std::string::npos);
  fake.script().push({.status = 400, .body = "invalid_client"});
  EXPECT_EQ(google.start().error().message, "Refresh failed: Device code request failed: invalid_client");
  fake.script().push({.status = 200, .body = R"({"access_token":"a","token_type":"Bearer","expires_in":1.5})"});
  EXPECT_FALSE(google.refresh_token("r"));

  gmail::oauth::DeviceCodeFlow plain{"c", std::string("secret"), {"http://oauth.example.com", &sleeper, &clock}};
  auto refused = plain.start();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("not https or loopback"), std::string::npos);
}

TEST(GmailScopes, MailReadAndPermissionErrors) {
  EXPECT_TRUE(gmail::oauth::scopes_allow_mail_read("openid https://www.googleapis.com/auth/gmail.modify"));
  EXPECT_TRUE(gmail::oauth::scopes_allow_mail_read("https://mail.google.com/"));
  EXPECT_FALSE(gmail::oauth::scopes_allow_mail_read("https://www.googleapis.com/auth/gmail.send"));
  EXPECT_FALSE(gmail::oauth::scopes_allow_mail_read("https://mail.google.com"));
  EXPECT_FALSE(gmail::oauth::scopes_allow_mail_read(""));
  EXPECT_TRUE(gmail::oauth::is_missing_mail_permission_error(
      R"({"error":{"code":403,"errors":[{"reason":"insufficientPermissions"}]}})"));
  EXPECT_TRUE(gmail::oauth::is_missing_mail_permission_error("Request had insufficient authentication scopes."));
  EXPECT_FALSE(gmail::oauth::is_missing_mail_permission_error("Insufficient Permissions"));
}

// --- the form post with redirects

struct FormPost : ::testing::Test {
  testing::FakeHttpServer token;
  testing::FakeHttpServer other;
  FormPost() {
    token.server().Post("/oauth2/token", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(R"({"access_token":"x"})", "application/json");
    });
    token.server().Post(
        "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/oauth2/token", 303); });
    token.server().Post("/nowhere", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    token.server().Post("/denied", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content("bad client", "text/plain");
    });
    token.server().Post(R"(/loop(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/loop" + std::to_string(std::stoi(req.matches[1]) + 1), 307);
    });
    token.server().Post("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/caf\xc3\xa9");
    });
    token.server().Post("/httpfoo", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "httpfoo");
    });
    token.start();
    other.server().Post(
        ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("stolen", "text/plain"); });
    other.start();
  }
};

TEST_F(FormPost, PostsTheSameFormOnEveryHop) {
  testing::LogCapture logs;
  auto r = oauth_utils::post_form_follow_redirects(token.base_url() + "/moved",
                                                   {{"grant_type", "refresh_token"}, {"note", "a b&c=d \xc3\xa9"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  auto reqs = token.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.body, "grant_type=refresh_token&note=a+b%26c%3Dd+%C3%A9");
    EXPECT_EQ(q.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(q.headers.count("Accept") || q.headers.count("Authorization"));
  }
  EXPECT_EQ(reqs[1].path, "/oauth2/token");
  EXPECT_TRUE(
      logs.contains(spdlog::level::debug, "Following OAuth redirect: " + token.base_url() + "/moved → /oauth2/token"));

  auto empty = oauth_utils::post_form_follow_redirects(token.base_url() + "/oauth2/token", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(token.requests().back().body, "");
  EXPECT_EQ(token.requests().back().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(FormPost, AnswersAndFailures) {
  auto no_location = oauth_utils::post_form_follow_redirects(token.base_url() + "/nowhere", {{"a", "b"}});
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status, 302);
  auto denied = oauth_utils::post_form_follow_redirects(token.base_url() + "/denied", {{"a", "b"}});
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 401);
  EXPECT_EQ(denied->body, "bad client");

  const std::size_t before = token.requests().size();
  auto loop = oauth_utils::post_form_follow_redirects(token.base_url() + "/loop0", {{"a", "b"}});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "Too many redirects (>5) for " + token.base_url() + "/loop0");
  EXPECT_EQ(token.requests().size() - before, 5u);
  auto four = oauth_utils::post_form_follow_redirects(token.base_url() + "/loop1", {{"a", "b"}});
  ASSERT_FALSE(four) << "four hops from loop1 still end in a redirect";

  EXPECT_EQ(oauth_utils::post_form_follow_redirects(token.base_url() + "/binary", {}).error(),
            "Invalid Location header in redirect");
  auto httpfoo = oauth_utils::post_form_follow_redirects(token.base_url() + "/httpfoo", {{"a", "b"}});
  ASSERT_FALSE(httpfoo);
  EXPECT_EQ(httpfoo.error().rfind("Token request failed: ", 0), 0u) << httpfoo.error();
  auto refused = oauth_utils::post_form_follow_redirects("http://127.0.0.1:1/token", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Token request failed: ", 0), 0u);
}

TEST_F(FormPost, CredentialsNeverFollowARedirectToAnotherOrigin) {
  token.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "/steal", 307);
  });
  auto secret = oauth_utils::post_form_follow_redirects(
      token.base_url() + "/away", {{"grant_type", "refresh_token"}, {"refresh_token", "rt"}, {"client_secret", "cs"}});
  ASSERT_FALSE(secret);
  EXPECT_NE(secret.error().find("Refusing to follow OAuth redirect"), std::string::npos) << secret.error();
  EXPECT_EQ(secret.error().find("cs"), std::string::npos);
  EXPECT_EQ(other.request_count(), 0u);

  auto harmless = oauth_utils::post_form_follow_redirects(token.base_url() + "/away", {{"grant_type", "ping"}});
  ASSERT_TRUE(harmless);
  EXPECT_EQ(harmless->body, "stolen");

  auto plain = oauth_utils::post_form_follow_redirects("http://oauth.example.com/token", {{"code", "c"}});
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("plain http"), std::string::npos);
}

}  // namespace
}  // namespace parvix::connectors
