// The application configuration and version ordering.
#include <gtest/gtest.h>

#include "parvix/desktop/app_config.hpp"

namespace parvix::desktop {
namespace {

TEST(AppConfig, IdentityAndWindows) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.product_name, "Jorv Parvix");
  EXPECT_EQ(c.version, "0.3.111");
  EXPECT_EQ(c.identifier, "com.parvix.parvix-ui");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"parvix"});
  ASSERT_EQ(c.windows.size(), 2u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[1].label, "tag-prompt");
  EXPECT_EQ(c.window("tag-prompt")->url, "index.html#/tag-prompt");
  EXPECT_EQ(c.window("other"), nullptr);
}

TEST(AppConfig, SemanticVersions) {
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3+", "v1.2.3"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
  // Each version ranks below the next.
  const std::vector<std::string> ordered = {"0.3.9",         "0.3.111-alpha", "0.3.111-alpha.1", "0.3.111-alpha.beta",
                                            "0.3.111-beta.2", "0.3.111-beta.11", "0.3.111-rc.1",  "0.3.111",
                                            "0.3.112",        "0.10.0",         "1.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3")), 0);
}

}  // namespace
}  // namespace parvix::desktop
