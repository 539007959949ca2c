// Unicode, regular expression and digest helpers.
#include <gtest/gtest.h>

#include "parvix/core/hash.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core {
namespace {

TEST(Unicode, TrimAndSplitUseUnicodeWhiteSpace) {
  EXPECT_EQ(unicode::trim("\u00a0\u2003 a b\t\u3000"), "a b");
  EXPECT_EQ(unicode::trim("\u200b"), "\u200b");  // zero width space is not White_Space
  auto parts = unicode::split_white_space(" a\u00a0b  c\u2028");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "b");
}

TEST(Unicode, EscapeControlsForOutputLines) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Acme \u00e9\u4e2d\ttab", "Acme \u00e9\u4e2d\ttab"},
      {"a\nb\r", "a\\nb\\r"},
      {"\x1b[31mred\x07\x7f", "\\x1b[31mred\\x07\\x7f"},
      {"csi\u009b2J", "csi\\u009b2J"},
      {"bad\xff\xc3", "bad\\xff\\xc3"},
      {std::string_view("nul\0x", 5), "nul\\x00x"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(unicode::escape_controls(in), want) << in;
}

TEST(Unicode, LowerCasing) {
  EXPECT_EQ(unicode::ascii_lower("ÀBC"), "Àbc");
  EXPECT_EQ(unicode::to_lower("ΟΔΟΣ ΣΑ"), "οδος σα");
  EXPECT_EQ(unicode::to_lower_no_final_sigma("ΟΔΟΣ"), "οδοσ");
  EXPECT_EQ(unicode::to_lower("İ"), "i\u0307");
  EXPECT_EQ(unicode::to_lower("Straße ÄÖ"), "straße äö");
  EXPECT_EQ(unicode::to_upper("Straße äö id"), "STRASSE ÄÖ ID");
}

TEST(Unicode, AlphanumericCoversLettersAndNumbersOfAnyScript) {
  for (char32_t c : {U'a', U'Z', U'ä', U'ß', U'Ж', U'中', U'7', U'٣', U'Ⅻ', U'½'}) EXPECT_TRUE(unicode::is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U' ', U'-', U'_', U'.', U'\u2014', U'@', U'€'}) EXPECT_FALSE(unicode::is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
}

TEST(Unicode, NfkcAndValidity) {
  EXPECT_EQ(unicode::nfkc("ﬁ ① Ｆｕｌｌ"), "fi 1 Full");
  EXPECT_EQ(unicode::nfkc("e\u0301"), "\u00e9");
  EXPECT_TRUE(unicode::is_valid_utf8("héllo"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xc3"));
  EXPECT_FALSE(unicode::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(unicode::prefix_chars("héllo", 2), "hé");
  EXPECT_EQ(unicode::floor_char_boundary("hé", 2), 1u);
}

TEST(Regex, UnicodeAwareClassesAndCaseless) {
  auto word = Regex::fixed(R"(\bcafé\b)");
  EXPECT_TRUE(word.is_match("un café noir"));
  EXPECT_FALSE(word.is_match("cafés"));
  EXPECT_TRUE(Regex::fixed(R"((?i)ÉTÉ)").is_match("été"));
  EXPECT_TRUE(Regex::fixed(R"(^\s+$)").is_match("\u00a0\u3000"));
  EXPECT_EQ(Regex::fixed(R"(\d+)").replace_all_literal("a١٢b34", "#"), "a#b#");
  auto m = Regex::fixed(R"((\w+)@(\w+)?)").find("x ann@ y");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(1), "ann");
  EXPECT_FALSE(m->has_group(2));
}

TEST(Regex, BadAndRunawayPatternsFailAsValues) {
  EXPECT_FALSE(Regex::compile("(unclosed"));
  auto re = Regex::compile("(a+)+$", Regex::Options{.untrusted = true});
  ASSERT_TRUE(re);
  std::string subject(40, 'a');
  subject += 'b';
  auto r = re->search(subject);
  EXPECT_FALSE(r.has_value());  // limit reached, reported instead of hanging
  EXPECT_FALSE(re->is_match(subject));
}

TEST(Regex, FindAllAndSplit) {
  auto re = Regex::fixed(",\\s*");
  auto parts = re.split("a, b,c");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2], "c");
  EXPECT_EQ(Regex::fixed("x*").find_all("axxb").size(), 4u);
}

TEST(Digest, Sha256AndSha384) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha384_hex(""),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
}

}  // namespace
}  // namespace parvix::core
