// Strict reading of the CRM token replies and HubSpot's paging member.
#include <gtest/gtest.h>

#include "parvix/connectors/crm_token_replies.hpp"

namespace parvix::connectors {
namespace {

TEST(CrmTokenReplies, ClioAndHubSpotTokens) {
  auto clio = json::from_text<ClioTokenResponse>(
      R"({"access_token": "a", "token_type": "bearer", "expires_in": -5, "refresh_token": null, "x": 1})");
  ASSERT_TRUE(clio.has_value());
  EXPECT_EQ(clio->expires_in, -5);
  EXPECT_FALSE(clio->refresh_token.has_value());
  for (const char* bad : {R"({"access_token": "a", "expires_in": 1})", R"({"access_token": "a", "token_type": "b"})",
                          R"({"access_token": "a", "token_type": "b", "expires_in": "1"})",
                          R"({"access_token": 1, "token_type": "b", "expires_in": 1})"})
    EXPECT_FALSE(json::from_text<ClioTokenResponse>(bad).has_value()) << bad;

  auto hubspot = json::from_text<HubSpotTokenResponse>(R"({"access_token": "a", "expires_in": null})");
  ASSERT_TRUE(hubspot.has_value());
  EXPECT_FALSE(hubspot->expires_in.has_value());
  for (const char* bad : {R"({"refresh_token": "r"})", R"({"access_token": "a", "expires_in": -1})",
                          R"({"access_token": "a", "token_type": 3})"})
    EXPECT_FALSE(json::from_text<HubSpotTokenResponse>(bad).has_value()) << bad;
}

TEST(CrmTokenReplies, HubSpotPaging) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> after;
  };
  for (auto c : {Case{"null", true, std::nullopt}, Case{"{}", true, std::nullopt},
                 Case{R"({"next": null})", true, std::nullopt}, Case{R"({"next": {"after": "42", "link": "x"}})", true, "42"},
                 Case{R"({"next": {}})", false, std::nullopt}, Case{R"({"next": {"after": 42}})", false, std::nullopt}}) {
    auto r = json::from_text<std::optional<HubSpotPaging>>(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    std::optional<std::string> after;
    if (*r && (*r)->next) after = (*r)->next->after;
    EXPECT_EQ(after, c.after) << c.text;
  }
}

}  // namespace
}  // namespace parvix::connectors
