#include "parvix/core/url.hpp"

#include <gtest/gtest.h>

namespace parvix::core::url {
namespace {

TEST(Url, PercentAndFormEncoders) {
  EXPECT_EQ(percent_encode("internetMessageId eq '<a@b>'"), "internetMessageId%20eq%20%27%3Ca%40b%3E%27");
  EXPECT_EQ(percent_encode("aZ09-._~*+/"), "aZ09-._~%2A%2B%2F");
  EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(form_encode("a b&c=d*-._~\xc3\xa9:"), "a+b%26c%3Dd*-._%7E%C3%A9%3A");
  EXPECT_EQ(form_urlencode({{"client_id", "x y"}, {"scope", "a:b"}, {"", ""}}), "client_id=x+y&scope=a%3Ab&=");
  EXPECT_EQ(form_urlencode({}), "");
}

TEST(Url, PathSegmentsAreEncodedOrRefused) {
  EXPECT_EQ(path_segment("AAMk/x+y=").value(), "AAMk%2Fx%2By%3D");
  EXPECT_EQ(path_segment("shared@contoso.com").value(), "shared%40contoso.com");
  EXPECT_EQ(path_segment("...").value(), "...");
  for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", "a\r\nHost: x", std::string_view("a\0b", 3), "tab\there", "del\x7f"})
    EXPECT_FALSE(path_segment(bad).has_value()) << bad;
}

TEST(Url, EscapeUnsafeKeepsExistingEscapes) {
  EXPECT_EQ(escape_unsafe("https://h/p?$orderby=receivedDateTime desc&x=%20"),
            "https://h/p?$orderby=receivedDateTime%20desc&x=%20");
  EXPECT_EQ(escape_unsafe("https://h/\r\n\"{}"), "https://h/%0D%0A%22%7B%7D");
}

TEST(Url, IsUnderComparesOriginAndPathSegments) {
  struct Case {
    const char* candidate;
    const char* base;
    bool expected;
  };
  const Case cases[] = {
      {"https://graph.microsoft.com/v1.0/me/messages?$skip=10", "https://graph.microsoft.com/v1.0", true},
      {"https://GRAPH.microsoft.com:443/v1.0/me", "https://graph.microsoft.com/v1.0", true},
      {"https://graph.microsoft.com/v1.0", "https://graph.microsoft.com/v1.0/", true},
      {"https://graph.microsoft.com/v1.0x/me", "https://graph.microsoft.com/v1.0", false},
      {"https://graph.microsoft.com/v1.0/../beta/me", "https://graph.microsoft.com/v1.0", false},
      {"http://graph.microsoft.com/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"https://graph.microsoft.com:8443/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"https://evil.example/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"https://graph.microsoft.com@evil.example/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"https://user@graph.microsoft.com/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"ftp://graph.microsoft.com/v1.0/me", "https://graph.microsoft.com/v1.0", false},
      {"not a url", "https://graph.microsoft.com/v1.0", false},
      {"http://127.0.0.1:4000/v1.0/me", "http://127.0.0.1:4000/v1.0", true},
      {"http://127.0.0.1:4001/v1.0/me", "http://127.0.0.1:4000/v1.0", false},
      {"http://127.0.0.1:4000/anything", "http://127.0.0.1:4000", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_under(c.candidate, c.base), c.expected) << c.candidate << " under " << c.base;
  EXPECT_TRUE(same_origin("https://a.example/x", "https://A.example:443/y"));
  EXPECT_FALSE(same_origin("https://a.example/x", "http://a.example/x"));
}

TEST(Url, ResolveRelativeReferences) {
  const std::string base = "https://login.example.com/services/oauth2/token?x=1";
  EXPECT_EQ(resolve(base, "/oauth2/token").value(), "https://login.example.com/oauth2/token");
  EXPECT_EQ(resolve(base, "next").value(), "https://login.example.com/services/oauth2/next");
  EXPECT_EQ(resolve(base, "?y=2").value(), "https://login.example.com/services/oauth2/token?y=2");
  EXPECT_EQ(resolve(base, "//other.example/t").value(), "https://other.example/t");
  EXPECT_FALSE(resolve("no base", "/x").has_value());
}

TEST(Url, ParseAndLoopback) {
  auto p = parse("https://User:pw@Example.COM/a/./b/../c?q=1#f").value();
  EXPECT_EQ(p.scheme, "https");
  EXPECT_EQ(p.host, "example.com");
  EXPECT_EQ(p.port, 443);
  EXPECT_EQ(p.path, "/a/c");
  EXPECT_EQ(p.query, "q=1");
  EXPECT_TRUE(p.has_user_info);
  EXPECT_FALSE(parse("file:///etc/passwd").has_value());
  for (std::string_view h : {"localhost", "127.0.0.1", "127.9.9.9", "[::1]", "::1", "[::ffff:127.0.0.1]"})
    EXPECT_TRUE(is_loopback_host(h)) << h;
  for (std::string_view h : {"", "128.0.0.1", "example.com", "[::2]", "localhost.example"})
    EXPECT_FALSE(is_loopback_host(h)) << h;
}

TEST(Url, RedactDropsUserInfoQueryAndFragment) {
  EXPECT_EQ(redact("https://u:p@h.example/a?key=secret#x"), "https://h.example/a");
  EXPECT_EQ(redact("https://h.example/a@b?key=s"), "https://h.example/a@b");
  EXPECT_EQ(join("https://h/v1.0//", "me"), "https://h/v1.0/me");
  EXPECT_EQ(join("https://h/v1.0", "/me"), "https://h/v1.0/me");
}

}  // namespace
}  // namespace parvix::core::url
