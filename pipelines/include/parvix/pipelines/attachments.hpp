#pragma once
// Attachment text extraction: the first 100 lines of an attachment's text, its
// checksum and an extraction status; and its classification by kind, signature,
// parties and dates, without a model.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/pipeline_types.hpp"

namespace parvix::pipelines::attachments {

enum class ExtractionStatus : std::uint8_t { Pending, Processing, Extracted, Error };
std::string_view extraction_status_name(ExtractionStatus status);

struct AttachmentMeta {
  std::optional<std::int64_t> size_bytes;
  std::string filename;
  std::string checksum;  // SHA-256 hex, or "unknown" without bytes
  std::optional<std::string> mime_type;
  std::optional<std::string> snippet_first_100_lines;
  std::optional<std::string> extraction_error;
  ExtractionStatus extraction_status = ExtractionStatus::Pending;
};

inline constexpr std::size_t kSnippetLines = 100;

PipelineResult<AttachmentMeta> process_attachment(const AttachmentRaw& raw, std::optional<std::string_view> bytes);

// The readers behind it; each error is the message that reaches `extraction_error`.
std::expected<std::string, std::string> read_zip_file(std::string_view bytes, std::string_view name);
std::expected<std::vector<std::string>, std::string> read_zip_files_with_prefix(std::string_view bytes,
                                                                               std::string_view prefix);
std::string extract_xml_text(std::string_view xml);
std::expected<std::string, std::string> extract_pptx_text(std::string_view bytes);
std::string extract_first_n_lines(std::string_view text);
std::string extract_printable_text(std::string_view bytes);

enum class DocKind : std::uint8_t {
  Invoice,
  Receipt,
  Agreement,
  Contract,
  SignedDocument,
  TaxDocument,
  PurchaseOrder,
  Cv,
  Other
};
std::string_view doc_kind_name(DocKind kind);

struct AttachmentSignals {
  std::optional<DocKind> doc_kind;
  std::optional<std::string> doc_subtype;
  std::optional<bool> is_signed;  // true or absent, never false
  double confidence = 0.7;
  std::vector<std::string> extracted_parties;
  std::vector<std::string> extracted_dates;
  std::string extractor_kind = "local_nlp";
  std::string extractor_version = "1.0.0";
};

PipelineResult<AttachmentSignals> classify_attachment(const AttachmentMeta& meta);

}  // namespace parvix::pipelines::attachments
