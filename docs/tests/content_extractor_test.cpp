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

TEST(ContentExtractor, DocxDeflatedPart) {
  // A deflated document part, as word processors write them.
  const std::string xml = docx_body("<w:p><w:r><w:t>Compressed text</w:t></w:r></w:p>");
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(deflateBound(&zs, xml.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
  zs.avail_in = static_cast<uInt>(xml.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  std::string zip = testing::stored_zip({{"word/document.xml", packed}});
  // Patch the method to deflate (local header offset 8, central entry offset 10)
  // and the uncompressed size in both headers.
  const std::size_t central = zip.size() - 22 - (46 + std::string("word/document.xml").size());
  zip[8] = 8;
  zip[central + 10] = 8;
  for (std::size_t at : {std::size_t{22}, central + 24})
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((xml.size() >> (8 * i)) & 0xFF);
  auto out = extract_docx_text(zip);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "Compressed text");
}

TEST(ContentExtractor, NormalizeWhitespace) {
  EXPECT_EQ(normalize_whitespace("  one\t\tline  \n\n \t two\r\nthree  "), "one line \ntwo\nthree");
  EXPECT_EQ(normalize_whitespace(" \n "), "");
}

}  // namespace
}  // namespace parvix::docs
