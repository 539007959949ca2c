// Attachment text: plain text, Office Open XML parts, XLS/PPT printable bytes and PDF.
#include "parvix/pipelines/attachments.hpp"

#include <variant>

#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/docs/pdf_text.hpp"
#include "parvix/docs/xml_pull.hpp"
#include "parvix/docs/zip_reader.hpp"

namespace parvix::pipelines::attachments {

namespace {

namespace uni = core::unicode;

// Byte offset of the first invalid UTF-8 sequence and its length, if any.
std::optional<std::pair<std::size_t, std::size_t>> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
    else return std::pair{i, std::size_t{1}};
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= s.size()) return std::pair{i, k};
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return std::pair{i, k};
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::pair{i, std::size_t{1}};
    i += len;
  }
  return std::nullopt;
}

std::string utf8_error(std::string_view bytes) {
  const auto bad = first_invalid_utf8(bytes);
  return "invalid utf-8 sequence of " + std::to_string(bad->second) + " bytes from index " +
         std::to_string(bad->first);
}

std::string zip_message(const docs::zip::ZipError& e) { return e.message; }

bool is_blank(std::string_view s) { return uni::trim(s).empty(); }

constexpr std::size_t kPrintableSnippetBytes = kSnippetLines * 160;

}  // namespace

std::string_view extraction_status_name(ExtractionStatus status) {
  switch (status) {
    case ExtractionStatus::Pending: return "pending";
    case ExtractionStatus::Processing: return "processing";
    case ExtractionStatus::Extracted: return "extracted";
    case ExtractionStatus::Error: break;
  }
  return "error";
}

std::expected<std::string, std::string> read_zip_file(std::string_view bytes, std::string_view name) {
  auto archive = docs::zip::ZipArchive::open(bytes);
  if (!archive) return std::unexpected(zip_message(archive.error()));
  auto entry = archive->read(name);
  if (!entry) return std::unexpected(zip_message(entry.error()));
  if (!uni::is_valid_utf8(*entry)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*entry);
}

std::expected<std::vector<std::string>, std::string> read_zip_files_with_prefix(std::string_view bytes,
                                                                               std::string_view prefix) {
  auto archive = docs::zip::ZipArchive::open(bytes);
  if (!archive) return std::unexpected(zip_message(archive.error()));
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const std::string name = archive->entries()[i].name;
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    auto entry = archive->read(i);
    if (!entry) return std::unexpected(zip_message(entry.error()));
    if (!uni::is_valid_utf8(*entry)) return std::unexpected("stream did not contain valid UTF-8");
    texts.push_back(std::move(*entry));
  }
  if (texts.empty()) return std::unexpected("No ZIP entries matched " + std::string(prefix) + "*.xml");
  return texts;
}

std::string extract_xml_text(std::string_view xml) {
  docs::xml::PullReader reader(xml);
  std::string out;
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == docs::xml::EventKind::Eof) return out;  // text so far on an error
    switch (event->kind) {
      case docs::xml::EventKind::Text:
        // References are left out; the text around each one is its own node.
        for (auto piece : docs::xml::split_at_references(event->raw)) {
          piece = uni::trim(piece);
          if (piece.empty()) continue;
          out += piece;
          out += ' ';
        }
        break;
      case docs::xml::EventKind::CData: {
        std::string lossy;
        for (std::size_t pos = 0; pos < event->raw.size();) uni::append_utf8(lossy, uni::decode_next(event->raw, pos));
        out += lossy;
        out += ' ';
        break;
      }
      case docs::xml::EventKind::End:
        if (event->name == "p" || event->name.ends_with(":p")) out += '\n';
        break;
      default: break;
    }
  }
}

namespace {

std::expected<std::string, std::string> join_parts(std::string_view bytes, std::string_view prefix) {
  auto parts = read_zip_files_with_prefix(bytes, prefix);
  if (!parts) return std::unexpected(parts.error());
  std::string out;
  for (const auto& p : *parts) out += extract_xml_text(p) + "\n";
  return out;
}

std::expected<std::string, std::string> extract_xlsx_text(std::string_view bytes) {
  if (auto shared = read_zip_file(bytes, "xl/sharedStrings.xml")) {
    std::string text = extract_xml_text(*shared);
    if (!is_blank(text)) return text;
  }
  return join_parts(bytes, "xl/worksheets/sheet");
}

std::expected<std::string, std::string> extract_pdf(std::string_view bytes) {
  auto outcome = docs::pdf::extract_text(std::string(bytes));
  if (auto* text = std::get_if<docs::pdf::Text>(&outcome)) return std::move(text->text);
  if (auto* failed = std::get_if<docs::pdf::Failed>(&outcome)) return std::unexpected(failed->message);
  return std::unexpected("PDF extraction panicked (malformed PDF)");
}

}  // namespace

std::expected<std::string, std::string> extract_pptx_text(std::string_view bytes) {
  return join_parts(bytes, "ppt/slides/slide");
}

std::string extract_first_n_lines(std::string_view text) {
  std::string out;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size() && lines < kSnippetLines) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    if (lines) out += '\n';
    out += line;
    ++lines;
    start = next;
  }
  return out;
}

std::string extract_printable_text(std::string_view bytes) {
  std::string out;
  bool in_run = false;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
      in_run = false;
    } else if (!in_run) {
      out += ' ';
      in_run = true;
    }
  }
  return out;
}

PipelineResult<AttachmentMeta> process_attachment(const AttachmentRaw& raw, std::optional<std::string_view> bytes) {
  AttachmentMeta meta;
  meta.size_bytes = raw.size_bytes;
  meta.filename = raw.filename;
  meta.mime_type = raw.mime_type;
  if (!bytes) {
    meta.checksum = "unknown";
    meta.extraction_status = ExtractionStatus::Pending;
    return meta;
  }
  meta.checksum = core::sha256_hex(*bytes);
  const std::string mime = raw.mime_type.value_or("");
  const std::string name = uni::ascii_lower(raw.filename);
  auto is = [&](std::string_view mime_part, std::string_view suffix) {
    return mime.find(mime_part) != std::string::npos || name.ends_with(suffix);
  };

  std::expected<std::string, std::string> text = std::unexpected(std::string());
  std::string_view blank_message;
  bool lines_only = true;
  bool binary_office = false;
  if (is("text/plain", ".txt")) {
    if (uni::is_valid_utf8(*bytes)) text = std::string(*bytes);
    else text = std::unexpected("UTF-8 decode error: " + utf8_error(*bytes));
  } else if (is("wordprocessingml", ".docx")) {
    auto part = read_zip_file(*bytes, "word/document.xml");
    text = part ? std::expected<std::string, std::string>(extract_xml_text(*part)) : std::unexpected(part.error());
    blank_message = "DOCX contained no extractable text";
  } else if (is("spreadsheetml", ".xlsx")) {
    text = extract_xlsx_text(*bytes);
    blank_message = "XLSX contained no extractable text";
  } else if (is("ms-excel", ".xls")) {
    text = extract_printable_text(*bytes);
    binary_office = true;
    blank_message = "XLS contained no extractable text";
  } else if (is("presentationml", ".pptx")) {
    text = extract_pptx_text(*bytes);
    blank_message = "PPTX contained no extractable text";
  } else if (is("powerpoint", ".ppt")) {
    text = extract_printable_text(*bytes);
    binary_office = true;
    blank_message = "PPT contained no extractable text";
  } else if (is("pdf", ".pdf")) {
    text = extract_pdf(*bytes);
    blank_message = "PDF contained no extractable text";
  } else {
    lines_only = false;  // images and anything else: nothing to read
  }
  if (!lines_only) {
    meta.extraction_status = ExtractionStatus::Extracted;
    return meta;
  }
  if (!text) {
    meta.extraction_status = ExtractionStatus::Error;
    meta.extraction_error = text.error();
    return meta;
  }
  std::string snippet = extract_first_n_lines(*text);
  // The printable text of an old binary Office file has no line breaks, so
  // its 100 lines are bounded by size instead: 100 lines of 160 characters.
  if (binary_office && snippet.size() > kPrintableSnippetBytes) snippet.resize(kPrintableSnippetBytes);
  if (!blank_message.empty() && is_blank(snippet)) {
    meta.extraction_status = ExtractionStatus::Error;
    meta.extraction_error = std::string(blank_message);
    return meta;
  }
  meta.snippet_first_100_lines = std::move(snippet);
  meta.extraction_status = ExtractionStatus::Extracted;
  return meta;
}

}  // namespace parvix::pipelines::attachments
