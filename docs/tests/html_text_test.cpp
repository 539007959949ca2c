// HTML to plain text.
#include <gtest/gtest.h>

#include "parvix/docs/html_text.hpp"

namespace parvix::docs {
namespace {

std::string render(std::string_view html, std::size_t width = 100) {
  auto out = html_to_text(html, width);
  EXPECT_TRUE(out) << html;
  return out ? *out : std::string();
}

TEST(HtmlToText, BlocksInlineTextAndEntities) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>Hello   <b>big</b>\n world</p><p>Second</p>", "Hello big world\n\nSecond"},
      {"<div>one</div><div>two</div>", "one\ntwo"},
      {"a<br>b<br><br>c", "a\nb\n\nc"},
      {"<p>x &amp;lt; y &#160;z</p>", "x &lt; y z"},
      {"<html><head><title>T</title><style>p{}</style></head><body><script>evil()</script>Body</body></html>",
       "Body"},
      {"<div style=\"display: none\">preheader</div><p>Shown</p>", "Shown"},
      {"<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul><ol start=\"3\"><li>c</li></ol>",
       "* one\n* two\n  * deep\n\n3. c"},
      {"<ol><li>first<br>second line</li></ol>", "1. first\n   second line"},
      {"<blockquote>quoted<br>lines</blockquote><p>after</p>", "> quoted\n> lines\n\nafter"},
      {"<p>before</p><blockquote><p>q1</p><blockquote>deep</blockquote></blockquote>after",
       "before\n\n> q1\n>\n> > deep\n\nafter"},
      {"<a href=\"https://ex.com/a\">Site</a> and <a href=\"https://ex.com/b\">https://ex.com/b</a> and "
       "<a href=\"mailto:a@b.c\">mail</a>",
       "Site <https://ex.com/a> and https://ex.com/b and mail"},
      {"<table><tr><td>Name</td><td>Value</td></tr><tr><td>a</td><td>1</td></tr></table>", "Name | Value\na | 1"},
      {"<p>top</p><hr><p>From: x</p>", "top\n\n________________________________\n\nFrom: x"},
      {"<pre>  keep\n    spacing</pre>", "keep\n    spacing"},
      {"", ""},
      {"<p>&nbsp;</p>", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(render(html), text) << html;
}

TEST(HtmlToText, WrapsAtTheWidthWithoutBreakingWords) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  auto text = render("<p>" + words + "</p>", 40);
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    EXPECT_LE(line.size(), 40u) << line;
    EXPECT_FALSE(line.ends_with(" "));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  EXPECT_NE(text.find("word29"), std::string::npos);
  const std::string url = "https://example.com/" + std::string(150, 'x');
  EXPECT_EQ(render("<p>see " + url + "</p>"), "see\n" + url);
}

TEST(HtmlToText, TextIsReadAsUtf8WhateverTheDeclaredCharset) {
  EXPECT_EQ(render("<html><head><meta charset=\"iso-8859-1\"></head><body><p>Café über</p></body></html>"),
            "Café über");
}

TEST(HtmlToText, HostileNestingDoesNotExhaustTheStack) {
  // The parser gives up below its own depth limit; what came before stays.
  std::string html = "<p>top</p>";
  for (int i = 0; i < 100000; ++i) html += "<div><span>";
  html += "deep";
  EXPECT_TRUE(render(html).starts_with("top"));
}

}  // namespace
}  // namespace parvix::docs
