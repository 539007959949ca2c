#pragma once
// The text of a user's document (plain text, Markdown, PDF, Word .docx), capped
// at about 50,000 bytes, for the knowledge folder and other readers of whole
// documents.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::docs {

enum class DocType : std::uint8_t { Text, Markdown, Pdf, Docx };

// "txt", "md", "pdf", "docx" (case ignored); none for anything else.
std::optional<DocType> doc_type_from_extension(std::string_view extension);

inline constexpr std::size_t kMaxExtractedBytes = 50'000;
inline constexpr std::string_view kTruncationMarker = "\n\n[Content truncated at 50,000 character limit]";

struct ExtractedContent {
  std::string text;
  std::optional<std::string> title;  // the file name's stem
  bool truncated = false;
  DocType doc_type = DocType::Text;
};

struct ExtractorError {
  enum class Kind : std::uint8_t { UnsupportedFileType, Io, ExtractionFailed };
  Kind kind = Kind::ExtractionFailed;
  std::string detail;

  static ExtractorError unsupported(std::string extension) { return {Kind::UnsupportedFileType, std::move(extension)}; }
  static ExtractorError io(std::string message) { return {Kind::Io, std::move(message)}; }
  static ExtractorError failed(std::string message) { return {Kind::ExtractionFailed, std::move(message)}; }
  // "Unsupported file type: …", "IO error: …" or "Extraction failed: …".
  std::string text() const;
};

template <class T>
using ExtractResult = std::expected<T, ExtractorError>;

class ContentExtractor {
 public:
  // Whether the path's last component has a supported extension (a name whose
  // only dot is its first character has none).
  static bool is_supported(std::string_view path);
  // The document's text. Plain text and Markdown are decoded as UTF-8 with
  // invalid bytes replaced; PDF and Word text has its white space normalised.
  static ExtractResult<ExtractedContent> extract_from_bytes(std::string_view bytes, std::string_view extension,
                                                           std::optional<std::string_view> file_name = std::nullopt);
};

// The paragraphs of "word/document.xml" in a .docx, one line each.
ExtractResult<std::string> extract_docx_text(std::string_view bytes);
// The text of every page of a PDF, pages in order.
ExtractResult<std::string> extract_pdf_text(std::string_view bytes);

struct PromptAttachment {
  std::string name;
  std::string type_label;
  std::string text;
  std::size_t chars = 0;
};

// The instruction alone without attachments; otherwise the instruction block
// followed by one context block per attachment, in order, unescaped.
std::string compile_prompt_with_attachments(std::string_view instruction,
                                            const std::vector<PromptAttachment>& attachments);

// Runs of line breaks (with the blanks after them) become one "\n", other runs
// of white space one space; the ends are trimmed.
std::string normalize_whitespace(std::string_view text);

}  // namespace parvix::docs
