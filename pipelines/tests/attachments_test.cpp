// Attachment text extraction and classification.
#include "parvix/pipelines/attachments.hpp"

#include <gtest/gtest.h>

#include "parvix/core/hash.hpp"
#include "parvix/testing/sample_documents.hpp"

namespace parvix::pipelines::attachments {
namespace {

AttachmentRaw raw(std::string name, std::optional<std::string> mime = std::nullopt) {
  AttachmentRaw r;
  r.filename = std::move(name);
  r.mime_type = std::move(mime);
  r.size_bytes = 12;
  return r;
}

AttachmentMeta run(const AttachmentRaw& r, std::optional<std::string_view> bytes) {
  auto m = process_attachment(r, bytes);
  EXPECT_TRUE(m);
  return m ? *m : AttachmentMeta{};
}

std::string docx_xml(std::string_view body) {
  return std::string(R"(<?xml version="1.0"?><w:document xmlns:w="w"><w:body>)") + std::string(body) +
         "</w:body></w:document>";
}

TEST(ProcessAttachment, OfficeFilesAndPdfYieldTheirText) {
  auto docx = run(raw("Plan.DOCX"), testing::minimal_docx(docx_xml(
                                         "<w:p><w:r><w:t>R&amp;D plan</w:t></w:r></w:p><w:p><w:r><w:t>Next</w:t>"
                                         "</w:r></w:p>")));
  EXPECT_EQ(docx.extraction_status, ExtractionStatus::Extracted);
  EXPECT_EQ(docx.snippet_first_100_lines, "R D plan \nNext ");

  auto xlsx = run(raw("q.xlsx"), testing::minimal_xlsx({"Revenue", "Q1"}, {R"(<row><c><v>42</v></c></row>)"}));
  EXPECT_EQ(xlsx.snippet_first_100_lines, "Revenue Q1 ");
  auto sheets = run(raw("q.xlsx"), testing::minimal_xlsx({}, {R"(<row><c><f>SUM(A1)</f><v>42</v></c></row>)",
                                                            R"(<row><c><v>7</v></c></row>)"}));
  EXPECT_EQ(sheets.snippet_first_100_lines, "SUM(A1) 42 \n7 ");

  auto pptx = run(raw("deck.bin", "application/vnd.openxmlformats-officedocument.presentationml.presentation"),
                  testing::minimal_pptx({{10, "Tenth"}, {2, "Second"}}));
  EXPECT_EQ(pptx.snippet_first_100_lines, "Tenth \n\nSecond \n");

  auto pdf = run(raw("scan.pdf"), testing::minimal_pdf({"Signed order form"}));
  EXPECT_EQ(pdf.extraction_status, ExtractionStatus::Extracted);
  EXPECT_NE(pdf.snippet_first_100_lines.value_or("").find("Signed order form"), std::string::npos);
}

TEST(ProcessAttachment, StatusesAndMessages) {
  auto none = run(raw("a.pdf"), std::nullopt);
  EXPECT_EQ(none.checksum, "unknown");
  EXPECT_EQ(none.extraction_status, ExtractionStatus::Pending);
  EXPECT_FALSE(none.snippet_first_100_lines || none.extraction_error);

  auto empty = run(raw("x", "text/plain"), "");
  EXPECT_EQ(empty.checksum, core::sha256_hex(""));
  EXPECT_EQ(empty.snippet_first_100_lines, "");
  EXPECT_EQ(empty.extraction_status, ExtractionStatus::Extracted);

  struct Case {
    AttachmentRaw raw;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {raw("n.TXT", "application/octet-stream"), "ok\xff", "UTF-8 decode error: invalid utf-8 sequence of 1 bytes from index 2"},
      {raw("e.docx"), testing::minimal_docx(docx_xml("<w:p/><w:p></w:p>")), "DOCX contained no extractable text"},
      {raw("d.pptx"), testing::stored_zip({{"a.xml", "<a/>"}}), "No ZIP entries matched ppt/slides/slide*.xml"},
      {raw("o.xls"), std::string("\x01\x02\x03\x04", 4), "XLS contained no extractable text"},
      {raw("bomb.docx"), testing::zip_bomb(80ull << 20), "entry is too large once uncompressed"},
      {raw("broken.pdf"), testing::damaged_pdf(), "not a readable PDF document"},
  };
  for (const auto& c : cases) {
    auto m = run(c.raw, c.bytes);
    EXPECT_EQ(m.extraction_status, ExtractionStatus::Error) << c.raw.filename;
    EXPECT_EQ(m.extraction_error, c.error) << c.raw.filename;
    EXPECT_FALSE(m.snippet_first_100_lines) << c.raw.filename;
  }

  auto image = run(raw("p.png", "image/png"), "\x89PNG");
  EXPECT_EQ(image.extraction_status, ExtractionStatus::Extracted);
  EXPECT_FALSE(image.snippet_first_100_lines || image.extraction_error);
  // Row 1 wins over the name.
  EXPECT_EQ(run(raw("x.docx", "text/plain; charset=utf-8"), "plain").snippet_first_100_lines, "plain");
}

TEST(ProcessAttachment, LineAndPrintableRules) {
  std::string many;
  for (int i = 1; i <= 250; ++i) many += "line " + std::to_string(i) + "\r\n";
  const std::string snippet = extract_first_n_lines(many);
  EXPECT_TRUE(snippet.starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(snippet.ends_with("\nline 100"));
  EXPECT_EQ(extract_first_n_lines(""), "");
  EXPECT_EQ(extract_printable_text(std::string("\x00\x01Hi\r\n\tthere\x7f", 13)), " Hi there ");
  EXPECT_EQ(extract_xml_text("<a><w:p>one</w:p><w:p>two<broken></w:p>"), "one \ntwo ");

  // A large old-format file keeps a bounded snippet.
  std::string xls(1 << 20, 'A');
  auto big = run(raw("big.xls"), xls);
  EXPECT_EQ(big.snippet_first_100_lines.value_or("").size(), 16'000u);
}

AttachmentMeta with_snippet(std::string name, std::optional<std::string> snippet) {
  AttachmentMeta m;
  m.filename = std::move(name);
  m.snippet_first_100_lines = std::move(snippet);
  return m;
}

TEST(ClassifyAttachment, KindsPartiesDatesAndSignature) {
  auto nda = classify_attachment(with_snippet(
      "NDA_signed_Acme.pdf",
      "This Mutual Non-Disclosure Agreement is made between Acme Corp and Beta LLC, effective March 3, 2024.\n"
      "Signed by: Jane Roe\nClient: (Acme Corp)\nCompany: Date"));
  ASSERT_TRUE(nda);
  EXPECT_EQ(nda->doc_kind, DocKind::Contract);
  EXPECT_EQ(nda->doc_subtype, "NDA");
  EXPECT_EQ(nda->is_signed, true);
  EXPECT_DOUBLE_EQ(nda->confidence, 0.7 + 0.1);
  EXPECT_EQ(nda->extracted_parties, (std::vector<std::string>{"Acme Corp", "Beta LLC", "Jane Roe"}));
  EXPECT_EQ(nda->extracted_dates, (std::vector<std::string>{"2024-03-03"}));

  auto one_line = classify_attachment(
      with_snippet("mnda.pdf", "made between Acme Corp and Beta LLC, effective. Signed by: Jane Roe"));
  EXPECT_EQ(one_line->extracted_parties, (std::vector<std::string>{"Acme Corp", "Beta LLC"}));

  struct Case {
    std::string name;
    std::string snippet;
    DocKind kind;
    std::vector<std::string> dates;
  };
  const Case cases[] = {
      {"Invoice-2024-01-15.pdf", "", DocKind::Invoice, {"2024-01-15"}},
      {"invoice_2024-01-15.pdf", "", DocKind::Invoice, {}},
      {"Report March 3, 2024.pdf", "", DocKind::Other, {}},
      {"ACV_report.pdf", "", DocKind::Cv, {}},
      {"notes.pdf", "invoice and agreement", DocKind::Invoice, {}},
      {"x.pdf", "01/15/2024 15/01/2024 2024-02-30 5 Sept 2024 29 Feb 2024", DocKind::Other,
       {"2024-02-29", "2024-01-15"}},
  };
  for (const auto& c : cases) {
    auto s = classify_attachment(with_snippet(c.name, c.snippet));
    EXPECT_EQ(s->doc_kind, c.kind) << c.name;
    EXPECT_FALSE(s->doc_subtype) << c.name;
    EXPECT_EQ(s->extracted_dates, c.dates) << c.name;
    EXPECT_FALSE(s->is_signed.has_value()) << c.name;
  }
  std::string many;
  for (int i = 0; i < 9; ++i) many += "Vendor: Party" + std::to_string(i) + "\n";
  EXPECT_EQ(classify_attachment(with_snippet("x", many))->extracted_parties.size(), 8u);
}

}  // namespace
}  // namespace parvix::pipelines::attachments
