#pragma once
// Small documents built in memory for extraction tests: a one-page PDF and a
// Word file around a given document part.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::testing {

// A valid one-page PDF whose page shows each line (ASCII) in Helvetica.
std::string minimal_pdf(const std::vector<std::string>& lines);

// A ZIP archive of stored entries (name, bytes), in order.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// A .docx whose "word/document.xml" is `document_xml`.
std::string minimal_docx(std::string_view document_xml);

}  // namespace parvix::testing

namespace parvix::testing {

// ZIP compression methods the fixtures can write.
enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Lzma = 14, Zstd = 93, Xz = 95 };

struct ZipPart {
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::Deflate;
};

// A ZIP archive whose entries are compressed as asked (sizes and CRC-32 right).
std::string zip_archive(const std::vector<ZipPart>& parts);

// One entry whose bytes were compressed elsewhere with `method` (a ZIP
// method number); CRC-32 and size are those of `uncompressed`.
std::string zip_with_raw_entry(std::string_view name, std::uint16_t method, std::string_view compressed,
                               std::string_view uncompressed);

// One deflated entry "word/document.xml" of `zeros` zero bytes: a few hundred
// kilobytes that expand far beyond any sensible document part.
std::string zip_bomb(std::uint64_t zeros);

// A workbook with the given shared strings (none: no "xl/sharedStrings.xml")
// and one worksheet part per given sheet XML body (the <sheetData> content).
std::string minimal_xlsx(const std::vector<std::string>& shared_strings, const std::vector<std::string>& sheets);

// A presentation with one slide part per text, in the given archive order
// (names "ppt/slides/slide<N>.xml" with N from `numbers`).
std::string minimal_pptx(const std::vector<std::pair<int, std::string>>& slides);

// A PDF cut off in the middle of its first object, with a broken trailer.
std::string damaged_pdf();

}  // namespace parvix::testing
