// Document text: plain text and Markdown as UTF-8, PDF through the PDF text
// helper process, Word through its document part read with our XML tokenizer.
#include "parvix/docs/content_extractor.hpp"

#include <filesystem>

#include "parvix/core/unicode.hpp"
#include "parvix/docs/pdf_text.hpp"
#include "parvix/docs/xml_pull.hpp"
#include "parvix/docs/zip_reader.hpp"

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
  auto fail = [](std::string message) {
    return std::unexpected(ExtractorError::failed("PDF extraction error: " + std::move(message)));
  };
  auto outcome = pdf::extract_text(bytes);
  if (auto* text = std::get_if<pdf::Text>(&outcome)) return decode_lossy(text->text);
  if (auto* failed = std::get_if<pdf::Failed>(&outcome)) return fail(failed->message);
  return fail("PDF extraction panicked (malformed PDF)");
}

ExtractResult<std::string> extract_docx_text(std::string_view bytes) {
  auto fail = [](std::string message) { return std::unexpected(ExtractorError::failed(std::move(message))); };
  zip::ZipLimits limits;
  limits.max_entry_bytes = kMaxDocumentXmlBytes;
  auto archive = zip::ZipArchive::open(bytes, limits);
  if (!archive) return fail("DOCX ZIP error: " + archive.error().message);
  auto part = archive->read("word/document.xml");
  if (!part) return fail("Missing document.xml: " + part.error().message);
  if (!uni::is_valid_utf8(*part)) return fail("Read document.xml: stream did not contain valid UTF-8");

  xml::PullReader reader(*part);
  bool in_text = false;
  bool in_paragraph = false;
  std::string pieces;
  for (;;) {
    auto event = reader.next();
    if (!event) return fail("XML parse error in DOCX: " + event.error());
    if (event->kind == xml::EventKind::Eof) break;
    switch (event->kind) {
      case xml::EventKind::Start: {
        const auto name = xml::local_name(event->name);
        if (name == "t") in_text = true;
        else if (name == "p") in_paragraph = true;
        break;
      }
      case xml::EventKind::End: {
        const auto name = xml::local_name(event->name);
        if (name == "p") {
          if (in_paragraph) pieces += '\n';
          in_paragraph = false;
        } else if (name == "t") {
          in_text = false;
        }
        break;
      }
      case xml::EventKind::Text:
        if (in_text) {
          // Text that holds a reference we do not expand is skipped.
          if (auto text = xml::unescape(uni::trim(event->raw))) pieces += *text;
        }
        break;
      default: break;
    }
  }
  return normalize_whitespace(pieces);
}

std::string compile_prompt_with_attachments(std::string_view instruction,
                                            const std::vector<PromptAttachment>& attachments) {
  if (attachments.empty()) return std::string(instruction);
  std::size_t estimate = instruction.size();
  for (const auto& a : attachments) estimate += a.text.size() + 100;
  std::string out;
  out.reserve(estimate);
  out += "<instruction>\n";
  out += instruction;
  out += "\n</instruction>\n";
  for (const auto& a : attachments) {
    out += "\n<context name=\"" + a.name + "\" type=\"" + a.type_label + "\" chars=\"" + std::to_string(a.chars) +
           "\">\n";
    out += a.text;
    out += "\n</context>\n";
  }
  return out;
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
