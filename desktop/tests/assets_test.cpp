// The embedded front end: lookup, serving rules, content types and the policy.
#include <gtest/gtest.h>

#include "parvix/desktop/assets.hpp"

namespace parvix::desktop {
namespace {

TEST(Assets, EveryEntryExpandsToItsRecordedSize) {
  auto table = packed_assets();
  ASSERT_FALSE(table.empty());
  std::size_t scripts = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) EXPECT_LT(table[i - 1].key, table[i].key);  // sorted for the lookup
    auto body = lookup_asset(table[i].key);
    ASSERT_TRUE(body) << table[i].key;
    EXPECT_EQ(body->size(), table[i].expanded_size) << table[i].key;
    if (table[i].key.ends_with(".js")) {
      ++scripts;
      EXPECT_TRUE(table[i].key.starts_with("/assets/")) << table[i].key;
      EXPECT_EQ(table[i].content_type, "text/javascript");
    }
  }
  EXPECT_GE(scripts, 1u);
  EXPECT_FALSE(lookup_asset("/index"));
  EXPECT_FALSE(lookup_asset("index.html"));  // keys begin with a slash
}

TEST(Assets, ServingRules) {
  auto index = lookup_asset("/index.html");
  ASSERT_TRUE(index);
  struct Case {
    const char* path;
    const char* key;
  };
  for (auto c : {Case{"/", "/index.html"}, Case{"", "/index.html"}, Case{"/index", "/index.html"},
                 Case{"/no/such/path", "/index.html"}, Case{"/assets/missing-abc.js", "/index.html"},
                 Case{"/index.html?token=x#/tag-prompt", "/index.html"}, Case{"/favicon.ico", "/favicon.ico"}}) {
    auto served = serve_asset(c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
  EXPECT_EQ(serve_asset("/no/such/path")->body, *index);
  EXPECT_EQ(serve_asset("/no/such/path")->content_type, "text/html");
  EXPECT_EQ(serve_asset("/favicon.ico")->content_type, "image/vnd.microsoft.icon");
}

TEST(Assets, PolicyAllowsOnlyOwnAndRecordedScripts) {
  auto csp = content_security_policy();
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: blob:"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp.find("http"), std::string::npos);  // no remote origin anywhere
  // The page's two inline scripts (theme before paint, development guard).
  ASSERT_EQ(inline_script_hashes().size(), 2u);
  for (auto h : inline_script_hashes()) {
    EXPECT_TRUE(h.starts_with("'sha256-")) << h;
    EXPECT_NE(csp.find(h), std::string::npos);
  }
  auto script_src = csp.substr(csp.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  EXPECT_EQ(script_src.find("unsafe-inline"), std::string::npos);
}

}  // namespace
}  // namespace parvix::desktop
