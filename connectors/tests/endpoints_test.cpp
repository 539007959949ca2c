#include "parvix/connectors/endpoints.hpp"

#include <gtest/gtest.h>

#include "parvix/connectors/gmail/client.hpp"
#include "parvix/connectors/graph/client.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::connectors::endpoints {
namespace {

TEST(Endpoints, DefaultsAreTheRealOriginsAndTheEnvironmentOverridesThem) {
  testing::ScopedEnv env;
  env.unset(kGraphBaseUrlEnv).unset(kGmailBaseUrlEnv).set(kGoogleOAuthBaseUrlEnv, "  ");
  EXPECT_EQ(graph::GraphClient("t").base_url(), "https://graph.microsoft.com/v1.0");
  EXPECT_EQ(gmail::GmailClient("t").base_url(), "https://gmail.googleapis.com/gmail/v1");
  EXPECT_EQ(google_oauth_base_url(), "https://oauth2.googleapis.com") << "a blank value means the default";
  env.set(kGraphBaseUrlEnv, "http://127.0.0.1:4567/v1.0/").set(kMicrosoftLoginBaseUrlEnv, "http://127.0.0.1:4568");
  EXPECT_EQ(graph::GraphClient("t").base_url(), "http://127.0.0.1:4567/v1.0");
  EXPECT_EQ(microsoft_login_base_url(), "http://127.0.0.1:4568");
  graph::GraphClientOptions explicit_options;
  explicit_options.base_url = "https://graph.example.com/v1.0";
  EXPECT_EQ(graph::GraphClient("t", explicit_options).base_url(), "https://graph.example.com/v1.0");
}

TEST(Endpoints, CredentialsGoOnlyToHttpsOrLoopback) {
  EXPECT_TRUE(accepts_credentials("https://graph.microsoft.com/v1.0"));
  EXPECT_TRUE(accepts_credentials("http://127.0.0.1:8080/v1.0"));
  EXPECT_TRUE(accepts_credentials("http://localhost:8080"));
  EXPECT_FALSE(accepts_credentials("http://graph.microsoft.com/v1.0"));
  EXPECT_FALSE(accepts_credentials("http://127.0.0.1.evil.example/"));
  EXPECT_FALSE(accepts_credentials("ftp://127.0.0.1/"));
}

}  // namespace
}  // namespace parvix::connectors::endpoints
