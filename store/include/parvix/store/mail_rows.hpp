#pragma once
// The records in which the store hands out mail, attachments and documents,
// with their row readers and the JSON forms the window receives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/core/mail_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/record_json.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

namespace types::email_tagging {

using CanonicalEmail = core::CanonicalEmail;

// A stored mail as the tagging, rule and extraction code reads it.
struct EmailRecord {
  std::int64_t id = 0;
  std::optional<std::string> external_id;
  std::string artifact_type;
  std::optional<std::string> source;
  std::optional<std::string> subject;
  std::optional<std::string> body_text;
  std::optional<std::string> sender_email;
  std::optional<std::string> from_field;
  std::optional<std::string> to_field;
  std::optional<std::string> cc_field;
  std::optional<std::int64_t> received_at;
  std::int64_t created_at = 0;
  bool is_calendar_invite = false;

  // Strict: every column must be there, except `is_calendar_invite` (false).
  static StoreResult<EmailRecord> from_row(const Row& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const EmailRecord&) const = default;
};

// One row of `attachments`.
struct AttachmentRecord {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::string filename;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> snippet_first_100_lines;
  std::optional<std::string> extraction_status;
  std::optional<std::string> extraction_error;
  std::int64_t created_at = 0;

  static StoreResult<AttachmentRecord> from_row(const Row& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const AttachmentRecord&) const = default;
};

// The suggested next step of a mail, kept as JSON in the mail-list cache.
struct SuggestedAction {
  std::string label;
  std::string kind;
  double confidence = 0.0;
  std::optional<std::string> detail;

  static constexpr std::string_view json_name = "SuggestedAction";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SuggestedAction&) const = default;
};

// One row of the mail list. Only `id` is strict; every other column that is
// missing or undecodable takes its empty value.
struct EmailListRow {
  std::int64_t id = 0;
  std::optional<std::string> source;
  std::optional<std::string> subject;
  std::optional<std::string> sender;
  std::optional<std::int64_t> received_at;
  std::optional<std::string> body_preview;
  std::string direction;
  bool has_graph_a = false;
  bool has_graph_b = false;
  std::optional<std::string> project;
  std::optional<std::string> project_code;
  std::optional<std::string> company;
  std::optional<std::string> urgency;
  std::optional<std::string> status;
  std::optional<SuggestedAction> suggested_action;
  std::optional<std::string> to_recipients;

  static StoreResult<EmailListRow> from_row(const Row& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const EmailListRow&) const = default;
};

// One project offered to the user for a mail.
struct ProjectChoice {
  std::int64_t project_id = 0;
  std::string display_name;
  std::string project_code;
  double confidence_score = 0.0;
  std::string source;

  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectChoice&) const = default;
};

// The question put to the user, which project a mail belongs to.
struct TagPromptRequest {
  std::int64_t email_id = 0;
  std::optional<std::string> thread_id;
  std::optional<std::string> sender;
  std::optional<std::string> subject;
  std::optional<std::string> snippet;
  std::vector<ProjectChoice> choices;
  std::string reason;
  std::int64_t created_at = 0;

  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const TagPromptRequest&) const = default;
};

// A row selecting the eleven columns of `CanonicalEmail` by name.
StoreResult<CanonicalEmail> canonical_email_from_row(const Row& row);

// The suggested action of a list row's `suggested_action` column: null for a
// missing, NULL or blank column, and for a text that does not read (logged).
std::optional<SuggestedAction> suggested_action_from_column(const Row& row);

}  // namespace types::email_tagging

namespace types::graph_b {

// One row of `documents`; the `_json` fields are carried as stored.
struct DocumentRecord {
  std::string doc_id;
  std::string doc_type;
  std::string source_system;
  std::string external_id;
  std::int64_t occurred_at = 0;
  std::optional<std::string> title;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> company_id;
  std::optional<std::string> person_ids_json;
  std::optional<std::int64_t> ingested_at;
  std::optional<std::string> metadata_json;
  std::string content_ref_json;
  std::int64_t created_at = 0;

  static StoreResult<DocumentRecord> from_row(const Row& row);
  bool operator==(const DocumentRecord&) const = default;
};

}  // namespace types::graph_b

}  // namespace parvix::store
