#pragma once
// Vector source texts: one stored mail, meeting transcript or project as one
// labelled plain-text document, the text each item's whole-item vector is made
// from and the text shown for it to models and the shared index. The same rows
// always give the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/projects.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::rag_source {

inline constexpr std::size_t kEmailBodyChars = 24000;
inline constexpr std::size_t kTranscriptChars = 32000;
inline constexpr std::size_t kAttachmentSnippetChars = 2000;
inline constexpr std::size_t kCompanyDescriptionChars = 500;
inline constexpr std::int64_t kMaxRecipients = 80;
inline constexpr std::int64_t kMaxAttachments = 12;
// A reply whose own text is shorter than this keeps its quoted history.
inline constexpr std::size_t kMinOwnReplyChars = 40;

struct RagSourceText {
  std::string source_kind;  // "email", "transcript" or "project_metadata"
  std::string source_id;
  std::string text;
  std::optional<std::string> title;

  bool operator==(const RagSourceText&) const = default;
};

// The first `max_chars` characters and "..." when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The lower-case domain after the last "@", without white space and ">" at its ends.
std::optional<std::string> email_domain(std::string_view address);

// "deal", "matter", "it", "opportunity", "project", or the Other text.
std::string project_type_label(const core::ProjectType& type);

// Appends "<label>: <trimmed value>\n", or nothing when the trimmed value is empty.
void push_line(std::string& out, std::string_view label, std::string_view value);
void push_line(std::string& out, std::string_view label, const std::optional<std::string>& value);
inline void push_line(std::string& out, std::string_view label, const std::string& value) {
  push_line(out, label, std::string_view(value));
}
inline void push_line(std::string& out, std::string_view label, const char* value) {
  push_line(out, label, std::string_view(value));
}

// "<name> | status=… | domains=… | description=…" of a company; none when it
// does not exist or cannot be read.
std::optional<std::string> build_company_line(const store::ValidatedStore& store, std::int64_t company_id);

// The project's CRM key ("salesforce:deal:006ab", "hubspot:42", "crm:x9");
// none without a source id.
std::optional<std::string> resolve_project_key(const store::ValidatedStore& store, std::int64_t project_id);

// Only the mail row's own query reports an error; none when the mail does not exist.
store::StoreResult<std::optional<RagSourceText>> build_email_source_text_inner(const store::ValidatedStore& store,
                                                                                std::int64_t email_id,
                                                                                bool strip_quoted);
store::StoreResult<std::optional<RagSourceText>> build_transcript_source_text(const store::ValidatedStore& store,
                                                                               std::string_view doc_id);

std::string compose_project_metadata_text(const core::Project& project, const store::ValidatedStore& store);
std::optional<RagSourceText> build_project_metadata_source_text(const store::ValidatedStore& store,
                                                                 std::int64_t project_id);

}  // namespace parvix::pipelines::rag_source
