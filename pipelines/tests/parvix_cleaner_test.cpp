// Cleaning mail bodies for model prompts.
#include <gtest/gtest.h>

#include "parvix/pipelines/parvix_cleaner.hpp"

namespace parvix::pipelines::parvix_cleaner {
namespace {

TEST(CleanForAi, CutsSignaturesDisclaimersAndQuotedHeaders) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Hello\r\nthere\r\n", "Hello\nthere"},
      {"one\ntwo\nThanks for all of it\nthree", "one\ntwo"},
      {"one\ntwo\n  THANKS,\nthree", "one\ntwo"},
      {"one\ntwo\nthanks\nthree", "one\ntwo"},
      {"one\nThe confidentiality notice below\nthree", "one"},
      {"one\nSent from my iPhone", "one"},
      {"one\ntwo\nregardless of that\nthree", "one\ntwo"},
      {"-- \nsig", ""},
      {"keep\nCONFIDENTIALITY NOTICE: secret\nafter", "keep"},
      {"a\n> quoted\n| piped\n >> \nSubject: x\n\nb\nOn Mon, 1 Jan 2024 Ann wrote:\nc", "a\n\nb\nc"},
      {"a\n\n\n \n\nb", "a\n\nb"},
      {"a  b\t\tc", "a b c"},
  };
  for (const auto& [body, cleaned] : cases) EXPECT_EQ(clean_for_ai(body, {}), cleaned) << body;
}

TEST(CleanForAi, CapsLengthOnWhiteSpaceOrCharacterBoundary) {
  std::string words;
  while (words.size() < 7000) words += "word ";
  auto out = clean_for_ai(words, {});
  ASSERT_TRUE(out.ends_with("\n\n[Content truncated]"));
  auto text = out.substr(0, out.size() - std::string("\n\n[Content truncated]").size());
  EXPECT_LE(text.size(), 6000u);
  EXPECT_TRUE(text.ends_with("word"));

  std::string solid = std::string(5999, 'x') + "é" + std::string(100, 'y');
  auto cut = clean_for_ai(solid, {});
  EXPECT_EQ(cut, std::string(5999, 'x') + "\n\n[Content truncated]");
}

TEST(CleanForAi, TruncationMarkBeforeTheAttachmentListWhichIsNeverCut) {
  std::string words;
  while (words.size() < 7000) words += "word ";
  std::vector<Attachment> files{{std::nullopt, std::string(300, 'n'), std::nullopt}};
  auto out = clean_for_ai(words, files);
  auto mark = out.find("\n\n[Content truncated]\n\n[Attachments]\n1. " + std::string(300, 'n') + "\n");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_LE(mark, 6000u);
  EXPECT_TRUE(out.ends_with(std::string(300, 'n') + "\n"));
  EXPECT_EQ(clean_for_ai("x", {{-5, "neg", std::nullopt}}), "x\n\n[Attachments]\n1. neg - -5 B\n");
}

TEST(CleanForAi, AttachmentList) {
  std::vector<Attachment> files{{1023, "a.txt", "text/plain"}, {1024, "b.pdf", std::nullopt},
                                {1'048'576, "c.zip", std::nullopt}, {std::nullopt, "d", std::nullopt}};
  EXPECT_EQ(clean_for_ai("--\nsig", files),
            "\n\n[Attachments]\n1. a.txt (text/plain) - 1023 B\n2. b.pdf - 1.0 KB\n3. c.zip - 1.0 MB\n4. d\n");
}

}  // namespace
}  // namespace parvix::pipelines::parvix_cleaner
