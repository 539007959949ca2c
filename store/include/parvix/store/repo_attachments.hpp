#pragma once
// Artifacts (full texts under an external id) and the attachment records of mails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/mail_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// "attachment:<parent artifact id>:<file name>", the file name unchanged.
std::string attachment_external_id(std::int64_t parent_artifact_id, std::string_view filename);

// Inserts the artifact and gives its id; when a row with its external id exists,
// merges into it instead (and gives none): the content is replaced only by a
// longer text that contains the stored one (or any text when the stored one is
// empty) of the same artifact type, and NULL subject, sender, recipient and raw
// columns and an unset date are filled. Read and write run in one transaction.
StoreResult<std::optional<std::int64_t>> upsert_artifact_by_external_id(const ValidatedStore& store,
                                                                        const core::Artifact& artifact);

StoreResult<std::optional<std::int64_t>> get_artifact_id_by_external_id(const ValidatedStore& store,
                                                                        std::string_view external_id);

struct SaveAttachmentInput {
  std::int64_t parent_artifact_id = 0;
  std::string filename;
  std::string source;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> file_path;
  std::optional<std::string> extracted_text;
};

// Stores the attachment artifact of a mail's e-mail artifact; a second save of
// the same parent and file name keeps the stored text when it brings none and
// always replaces the raw data.
StoreResult<void> save_attachment(const ValidatedStore& store, const SaveAttachmentInput& attachment);

// The number of artifacts whose external id starts "attachment:<parent id>:".
StoreResult<std::int64_t> count_attachments(const ValidatedStore& store, std::int64_t parent_artifact_id);

// Up to five (name, text) pairs of the attachment artifacts of the mail's e-mail
// artifact; a text longer than `max_bytes` is cut at the first character
// boundary at or after that many bytes. A NULL name reads as "unnamed".
StoreResult<std::vector<std::pair<std::string, std::optional<std::string>>>> get_attachment_snippets(
    const ValidatedStore& store, std::string_view source_message_id, std::size_t max_bytes);

struct AttachmentRecordInput {
  std::int64_t email_id = 0;
  std::string filename;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> checksum;
  std::optional<std::string> snippet_first_100_lines;
  std::optional<std::string> extraction_status;
  std::optional<std::string> extraction_error;
};

// The attachment row of (mail, file name, size), updated with the given values
// (absent ones keep the stored values), or inserted; its id. Read and write run
// in one transaction, so two programs never insert the same attachment twice.
StoreResult<std::int64_t> upsert_attachment_record(const ValidatedStore& store, const AttachmentRecordInput& record);

struct AttachmentSignalsInput {
  std::int64_t attachment_id = 0;
  std::optional<std::string> doc_kind;
  std::optional<std::string> doc_subtype;
  std::optional<bool> is_signed;
  double confidence = 0.0;
  std::optional<std::string> extracted_parties_json;
  std::optional<std::string> extracted_dates_json;
  std::string extractor_kind;
  std::string extractor_version;
};

// Writes the attachment's signal row; every column takes the new value.
StoreResult<void> upsert_attachment_signals(const ValidatedStore& store, const AttachmentSignalsInput& signals);

}  // namespace parvix::store
