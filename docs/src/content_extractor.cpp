// Document text: plain text and Markdown as UTF-8, PDF through poppler, Word
// through its document part read with libxml2's pull reader.
#include "parvix/docs/content_extractor.hpp"

#include <libxml/xmlreader.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <mutex>

#include "parvix/core/unicode.hpp"
#include "zip_entry.hpp"

namespace parvix::docs {

namespace {

namespace uni = core::unicode;

// A document part larger than this once uncompressed is refused rather than
// inflated into memory (the text is capped far below it anyway).
constexpr std::size_t kMaxDocumentXmlBytes = 64u << 20;

std::string lower_ascii(std::string_view s) { return uni::ascii_lower(s); }

// The last component of a path when it is an ordinary name.
std::optional<std::string> ordinary_name(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::string name = p.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// The text after the last dot of a name, none when the only dot is the first character.
std::optional<std::string> extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string decode_lossy(std::string_view bytes) {
  if (uni::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) uni::append_utf8(out, uni::decode_next(bytes, pos));
  return out;
}

// Cuts at the last space before byte 50,000 (on a character boundary) and marks the cut.
bool truncate_text(std::string& text) {
  if (text.size() <= kMaxExtractedBytes) return false;
  std::size_t cut = uni::floor_char_boundary(text, kMaxExtractedBytes);
  if (auto space = text.rfind(' ', cut == 0 ? 0 : cut - 1); space != std::string::npos && space < cut) cut = space;
  text.resize(cut);
  text += kTruncationMarker;
  return true;
}

std::string local_name(const xmlChar* qualified) {
  std::string_view name = qualified ? reinterpret_cast<const char*>(qualified) : "";
  if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return std::string(name);
}

void collect_xml_error(void* arg, xmlError* error) {
  auto* out = static_cast<std::string*>(arg);
  if (!out->empty() || !error || !error->message) return;
  *out = uni::trim(error->message);
  *out += " at line " + std::to_string(error->line);
}

void quiet_poppler(const std::string&, void*) {}

}  // namespace

std::optional<DocType> doc_type_from_extension(std::string_view extension) {
  const std::string ext = lower_ascii(extension);
  if (ext == "txt") return DocType::Text;
  if (ext == "md") return DocType::Markdown;
  if (ext == "pdf") return DocType::Pdf;
  if (ext == "docx") return DocType::Docx;
  return std::nullopt;
}

std::string ExtractorError::text() const {
  switch (kind) {
    case Kind::UnsupportedFileType: return "Unsupported file type: " + detail;
    case Kind::Io: return "IO error: " + detail;
    case Kind::ExtractionFailed: break;
  }
  return "Extraction failed: " + detail;
}

bool ContentExtractor::is_supported(std::string_view path) {
  auto name = ordinary_name(path);
  if (!name) return false;
  auto ext = extension_of(*name);
  return ext && doc_type_from_extension(*ext).has_value();
}

ExtractResult<ExtractedContent> ContentExtractor::extract_from_bytes(std::string_view bytes, std::string_view extension,
                                                                    std::optional<std::string_view> file_name) {
  auto type = doc_type_from_extension(extension);
  if (!type) return std::unexpected(ExtractorError::unsupported(std::string(extension)));
  ExtractedContent out;
  out.doc_type = *type;
  if (file_name) {
    if (auto name = ordinary_name(*file_name)) {
      const auto dot = name->rfind('.');
      out.title = (dot == std::string::npos || dot == 0) ? *name : name->substr(0, dot);
    }
  }
  switch (*type) {
    case DocType::Text:
    case DocType::Markdown: out.text = decode_lossy(bytes); break;
    case DocType::Pdf: {
      auto text = extract_pdf_text(bytes);
      if (!text) return std::unexpected(text.error());
      out.text = normalize_whitespace(*text);
      break;
    }
    case DocType::Docx: {
      auto text = extract_docx_text(bytes);
      if (!text) return std::unexpected(text.error());
      out.text = std::move(*text);
      break;
    }
  }
  out.truncated = truncate_text(out.text);
  return out;
}

ExtractResult<std::string> extract_pdf_text(std::string_view bytes) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { poppler::set_debug_error_function(quiet_poppler, nullptr); });
  auto fail = [](std::string message) {
    return std::unexpected(ExtractorError::failed("PDF extraction error: " + std::move(message)));
  };
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("file too large");
  try {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) return fail("not a readable PDF document");
    if (doc->is_locked()) return fail("the document is encrypted");
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const poppler::byte_array utf8 = page->text().to_utf8();
      if (!text.empty()) text += '\n';
      text.append(utf8.data(), utf8.size());
    }
    return decode_lossy(text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

ExtractResult<std::string> extract_docx_text(std::string_view bytes) {
  auto fail = [](std::string message) { return std::unexpected(ExtractorError::failed(std::move(message))); };
  auto part = zip::read_entry(bytes, "word/document.xml", kMaxDocumentXmlBytes);
  if (!part) {
    if (part.error().kind == zip::ZipErrorKind::NotAnArchive) return fail("DOCX ZIP error: " + part.error().message);
    return fail("Missing document.xml: " + part.error().message);
  }
  if (!uni::is_valid_utf8(*part)) return fail("Read document.xml: stream did not contain valid UTF-8");

  // No network and no entity substitution: external entities stay unresolved.
  std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(part->data(), static_cast<int>(part->size()), nullptr, "UTF-8", XML_PARSE_NONET),
      &xmlFreeTextReader);
  if (!reader) return fail("XML parse error in DOCX: the reader could not start");
  std::string xml_error;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), collect_xml_error, &xml_error);

  bool in_text = false;
  bool in_paragraph = false;
  std::string pieces;
  int rc = 0;
  while ((rc = xmlTextReaderRead(reader.get())) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_ELEMENT) {
      if (xmlTextReaderIsEmptyElement(reader.get())) continue;
      const std::string name = local_name(xmlTextReaderConstName(reader.get()));
      if (name == "t") in_text = true;
      else if (name == "p") in_paragraph = true;
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      const std::string name = local_name(xmlTextReaderConstName(reader.get()));
      if (name == "p") {
        if (in_paragraph) pieces += '\n';
        in_paragraph = false;
      } else if (name == "t") {
        in_text = false;
      }
    } else if (type == XML_READER_TYPE_TEXT && in_text) {
      const xmlChar* value = xmlTextReaderConstValue(reader.get());
      if (value) pieces += uni::trim(reinterpret_cast<const char*>(value));
    }
  }
  if (rc < 0 || !xml_error.empty())
    return fail("XML parse error in DOCX: " + (xml_error.empty() ? std::string("malformed document") : xml_error));
  return normalize_whitespace(pieces);
}

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_break = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = uni::decode_next(text, pos);
    if (c == U'\n' || c == U'\r') {
      if (!after_break) out += '\n';
      after_break = true;
    } else if (uni::is_white_space(c)) {
      if (!after_break && (out.empty() || out.back() != ' ')) out += ' ';
    } else {
      out.append(text.substr(start, pos - start));
      after_break = false;
    }
  }
  return std::string(uni::trim(out));
}

}  // namespace parvix::docs
