// Document text extraction: types, titles, the size cap, PDF and Word text.
#include "parvix/docs/content_extractor.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "parvix/testing/sample_documents.hpp"

namespace parvix::docs {
namespace {

using testing::minimal_docx;
using testing::minimal_pdf;

std::string docx_body(std::string_view paragraphs) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)") +
         std::string(paragraphs) + "</w:body></w:document>";
}

TEST(ContentExtractor, SupportedPaths) {
  struct Case {
    std::string_view path;
    bool supported;
  };
  for (const Case& c : {Case{"/notes/plan.md", true}, Case{"/notes/Plan.TXT", true}, Case{"a/b.Docx", true},
                        Case{"/x/report.final.pdf", true}, Case{".md", false}, Case{"/notes/..", false},
                        Case{"/notes/README", false}, Case{"/notes/deck.pptx", false}, Case{"/notes/data.csv", false},
                        Case{"/", false}})
    EXPECT_EQ(ContentExtractor::is_supported(c.path), c.supported) << c.path;
}

TEST(ContentExtractor, PlainTextKeepsLinesReplacesBadBytesAndTakesTheStem) {
  auto out = ContentExtractor::extract_from_bytes("one\n\n\ntwo \xff end", "md", "/k/report.final.md");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "one\n\n\ntwo \xEF\xBF\xBD end");
  EXPECT_EQ(out->title, "report.final");
  EXPECT_EQ(out->doc_type, DocType::Markdown);
  EXPECT_FALSE(out->truncated);
  EXPECT_EQ(ContentExtractor::extract_from_bytes("x", "txt", ".hidden")->title, ".hidden");

  auto csv = ContentExtractor::extract_from_bytes("a,b", "csv");
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().text(), "Unsupported file type: csv");
}

TEST(ContentExtractor, CapsTextAtTheLastSpaceBefore50000Bytes) {
  std::string spaced(60'000, 'a');
  spaced[49'990] = ' ';
  auto out = ContentExtractor::extract_from_bytes(spaced, "txt");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->truncated);
  EXPECT_EQ(out->text, std::string(49'990, 'a') + std::string(kTruncationMarker));

  // No space: cut at the character boundary at or before byte 50,000.
  std::string wide = "a";
  while (wide.size() < 60'000) wide += "\xC3\xA9";  // é, two bytes, boundaries at odd offsets
  out = ContentExtractor::extract_from_bytes(wide, "txt");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text.size(), 49'999 + kTruncationMarker.size());

  out = ContentExtractor::extract_from_bytes(std::string(50'000, 'b'), "txt");
  EXPECT_FALSE(out->truncated);
}

TEST(ContentExtractor, PdfTextIsNormalised) {
  auto out = ContentExtractor::extract_from_bytes(minimal_pdf({"Q3 pricing   plan", "Renewal terms"}), "pdf", "p.pdf");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_NE(out->text.find("Q3 pricing plan"), std::string::npos) << out->text;
  EXPECT_NE(out->text.find("Renewal terms"), std::string::npos) << out->text;
  EXPECT_EQ(out->doc_type, DocType::Pdf);

  auto bad = ContentExtractor::extract_from_bytes("not a pdf at all", "pdf");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("Extraction failed: PDF extraction error: ")) << bad.error().text();
}

TEST(ContentExtractor, DocxParagraphsRunsAndEntities) {
  const std::string xml = docx_body(
      "<w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:t> World</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>AT&amp;T</w:t><w:tab/><w:t>terms</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">  last  </w:t></w:r></w:p>");
  auto out = ContentExtractor::extract_from_bytes(minimal_docx(xml), "docx");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->text, "HelloWorld\nAT&Tterms\nlast");
}

TEST(ContentExtractor, DocxFailures) {
  struct Case {
    std::string bytes;
    std::string_view prefix;
  };
  const std::string cut = docx_body("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>").substr(0, 150);
  for (const Case& c : {Case{"plain bytes, no archive", "Extraction failed: DOCX ZIP error: "},
                        Case{testing::stored_zip({{"word/other.xml", "<a/>"}}), "Extraction failed: Missing document.xml: "},
                        Case{minimal_docx(cut), "Extraction failed: XML parse error in DOCX: "},
                        Case{minimal_docx("<a>\xff</a>"), "Extraction failed: Read document.xml: "}}) {
    auto out = extract_docx_text(c.bytes);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().text().starts_with(c.prefix)) << out.error().text();
  }
}

TEST(ContentExtractor, DocxCompressedPart) {
  // Word processors deflate their parts; other writers use the newer methods.
  const std::string xml = docx_body("<w:p><w:r><w:t>Compressed text</w:t></w:r></w:p>");
  for (auto method : {testing::ZipMethod::Deflate, testing::ZipMethod::Zstd, testing::ZipMethod::Xz}) {
    auto out = extract_docx_text(testing::zip_archive({{"word/document.xml", xml, method}}));
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, "Compressed text");
  }
}

TEST(ContentExtractor, DocxBombIsRefusedAndEntitiesStayUnexpanded) {
  auto bomb = extract_docx_text(testing::zip_bomb(80ull << 20));
  ASSERT_FALSE(bomb);
  EXPECT_TRUE(bomb.error().text().starts_with("Extraction failed: Missing document.xml: ")) << bomb.error().text();

  // A document type with an entity declaration is skipped unread: the
  // reference to it expands to nothing and the external file is never opened.
  auto out = extract_docx_text(minimal_docx(
      R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>)"
      R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>&xxe;</w:t></w:r><w:r><w:t>safe &#233;</w:t></w:r></w:p>)"
      R"(</w:body></w:document>)"));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "safe \xC3\xA9");
}

TEST(ContentExtractor, PdfFailuresNeverStopTheCaller) {
  auto damaged = ContentExtractor::extract_from_bytes(testing::damaged_pdf(), "pdf");
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().text().starts_with("Extraction failed: PDF extraction error: ")) << damaged.error().text();
}

TEST(ContentExtractor, PromptWithAttachments) {
  EXPECT_EQ(compile_prompt_with_attachments("Summarise", {}), "Summarise");
  EXPECT_EQ(compile_prompt_with_attachments("Summarise", {{"a.pdf", "pdf", "hello", 5}, {"b\"x", "md", "", 0}}),
            "<instruction>\nSummarise\n</instruction>\n\n<context name=\"a.pdf\" type=\"pdf\" chars=\"5\">\nhello\n"
            "</context>\n\n<context name=\"b\"x\" type=\"md\" chars=\"0\">\n\n</context>\n");
}

TEST(ContentExtractor, NormalizeWhitespace) {
  EXPECT_EQ(normalize_whitespace("  one\t\tline  \n\n \t two\r\nthree  "), "one line \ntwo\nthree");
  EXPECT_EQ(normalize_whitespace(" \n "), "");
}

}  // namespace
}  // namespace parvix::docs
