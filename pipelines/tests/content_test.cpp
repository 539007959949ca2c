// Mail text without quoted history, its links, and the warning throttle.
#include <gtest/gtest.h>

#include "parvix/core/hash.hpp"
#include "parvix/pipelines/content.hpp"
#include "parvix/pipelines/warn_throttle.hpp"
#include "parvix/testing/fake_clock.hpp"

namespace parvix::pipelines::content {
namespace {

EmailRaw mail(std::optional<std::string> body, std::optional<std::string> html = std::nullopt) {
  EmailRaw raw;
  raw.source_message_id = "m";
  raw.subject = "Subj";
  raw.body_text = std::move(body);
  raw.body_html = std::move(html);
  return raw;
}

TEST(ExtractContent, CutsAtQuotedHistory) {
  const std::pair<const char*, const char*> cases[] = {
      {"one\ntwo\nOn Mon, Ann wrote:\nthree", "one\ntwo"},
      {"one\n> quoted\nunquoted after", "one"},
      {"one\n  > indented quote\ntwo\r\nthree", "one\ntwo\nthree"},
      {"top\n-----Original Message-----\nold", "top"},
      {"top\nFrom: a Sent: b To: c\nold", "top"},
      {"top\n________________________________\nold", "top"},
      {"  \n just text \n", "just text"},
  };
  for (const auto& [body, text] : cases) {
    auto c = extract_content(mail(body));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, text) << body;
    EXPECT_EQ(c->content_hash, core::sha256_hex(body));
  }
  auto empty = extract_content(mail(std::nullopt));
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->body_length, 0u);
  EXPECT_EQ(empty->subject, "Subj");
  EXPECT_EQ(empty->language, "en");
}

TEST(ExtractContent, CapsTheBodyAndThePreview) {
  std::string body = std::string(99'999, 'a') + "é" + std::string(10, 'b');
  auto c = extract_content(mail(body));
  EXPECT_EQ(c->body_length, 99'999u);
  EXPECT_EQ(c->content_hash, core::sha256_hex(std::string(99'999, 'a')));

  std::string words;
  while (words.size() < 600) words += "word ";
  auto p = extract_content(mail(words));
  EXPECT_TRUE(p->preview.ends_with("word..."));
  EXPECT_LE(p->preview.size(), 503u);
  auto solid = extract_content(mail(std::string(600, 'x')));
  EXPECT_EQ(solid->preview, std::string(500, 'x') + "...");
  EXPECT_EQ(extract_content(mail("short"))->preview, "short");
}

TEST(ExtractLinks, TrimsDeduplicatesAndKeepsPositions) {
  auto links = extract_links("See (https://Example.COM/a), and https://Example.COM/a. Then https://h:port/ and "
                             "https://x.org/p?q=1.");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], (ExtractedLink{"https://Example.COM/a", "example.com", 0}));
  EXPECT_EQ(links[1].url, "https://h:port/");
  EXPECT_FALSE(links[1].domain);
  EXPECT_EQ(links[1].position, 2u);
  EXPECT_EQ(links[2], (ExtractedLink{"https://x.org/p?q=1", "x.org", 3}));

  auto c = extract_content(mail("a https://one.com", "<a href=\"https://one.com\">x</a><a href='https://two.com'>"));
  ASSERT_EQ(c->links.size(), 2u);
  EXPECT_EQ(c->links[1].url, "https://two.com");
  EXPECT_EQ(c->links[1].position, 1u);
}

TEST(WarnThrottle, OneWarningPerIntervalWithTheSuppressedCount) {
  parvix::testing::FakeClock clock;
  const auto minute = std::chrono::seconds(60);
  EXPECT_EQ(warn_throttle("k-test", minute, clock), 0u);
  for (int i = 0; i < 3; ++i) {
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(warn_throttle("k-test", minute, clock), std::nullopt);
  }
  clock.advance(std::chrono::seconds(31));
  EXPECT_EQ(warn_throttle("k-test", minute, clock), 3u);
  EXPECT_EQ(warn_throttle("k-test", minute, clock), std::nullopt);
  EXPECT_EQ(warn_throttle("other-key", minute, clock), 0u);
}

}  // namespace
}  // namespace parvix::pipelines::content
