// Row readers and JSON writers of the mail, attachment and document records.
#include "parvix/store/mail_rows.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "query_support.hpp"

namespace parvix::store {

namespace {
using query_detail::read_or_empty;
using repo_detail::read_named;

// Stored suggested actions may quote mail or draft text; a log line keeps only
// this many characters of them.
constexpr std::size_t kLoggedTextPrefixChars = 32;

std::string short_prefix(std::string_view text) {
  auto prefix = core::unicode::prefix_chars(text, kLoggedTextPrefixChars);
  std::string out(prefix);
  if (prefix.size() < text.size()) out += "…";
  return out;
}

// A lenient column: absent when missing, NULL or of another type.
template <class T>
std::optional<T> lenient(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<T>>(name);
  if (!v) return std::nullopt;
  return std::move(*v);
}
}  // namespace

namespace types::email_tagging {

StoreResult<EmailRecord> EmailRecord::from_row(const Row& row) {
  EmailRecord r;
  std::optional<StoreError> e;
  read_or_empty(row, "id", r.id, e);
  read_named(row, "external_id", r.external_id, e);
  read_or_empty(row, "artifact_type", r.artifact_type, e);
  read_named(row, "source", r.source, e);
  read_named(row, "subject", r.subject, e);
  read_named(row, "body_text", r.body_text, e);
  read_named(row, "sender_email", r.sender_email, e);
  read_named(row, "from_field", r.from_field, e);
  read_named(row, "to_field", r.to_field, e);
  read_named(row, "cc_field", r.cc_field, e);
  read_named(row, "received_at", r.received_at, e);
  read_or_empty(row, "created_at", r.created_at, e);
  if (!e && row.index_of("is_calendar_invite")) read_or_empty(row, "is_calendar_invite", r.is_calendar_invite, e);
  if (e) return std::unexpected(std::move(*e));
  return r;
}

void EmailRecord::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("external_id", external_id)
      .field("artifact_type", artifact_type)
      .field("source", source)
      .field("subject", subject)
      .field("body_text", body_text)
      .field("sender_email", sender_email)
      .field("from_field", from_field)
      .field("to_field", to_field)
      .field("cc_field", cc_field)
      .field("received_at", received_at)
      .field("created_at", created_at)
      .field("is_calendar_invite", is_calendar_invite);
}

StoreResult<AttachmentRecord> AttachmentRecord::from_row(const Row& row) {
  AttachmentRecord r;
  std::optional<StoreError> e;
  read_or_empty(row, "id", r.id, e);
  read_or_empty(row, "email_id", r.email_id, e);
  read_or_empty(row, "filename", r.filename, e);
  read_named(row, "mime_type", r.mime_type, e);
  read_named(row, "size_bytes", r.size_bytes, e);
  read_named(row, "snippet_first_100_lines", r.snippet_first_100_lines, e);
  read_named(row, "extraction_status", r.extraction_status, e);
  read_named(row, "extraction_error", r.extraction_error, e);
  read_or_empty(row, "created_at", r.created_at, e);
  if (e) return std::unexpected(std::move(*e));
  return r;
}

void AttachmentRecord::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("email_id", email_id)
      .field("filename", filename)
      .field("mime_type", mime_type)
      .field("size_bytes", size_bytes)
      .field("snippet_first_100_lines", snippet_first_100_lines)
      .field("extraction_status", extraction_status)
      .field("extraction_error", extraction_error)
      .field("created_at", created_at);
}

void SuggestedAction::read_json(core::json::ObjectReader& r) {
  r.required("label", label).required("kind", kind).required("confidence", confidence).optional("detail", detail);
}

void SuggestedAction::write_json(core::json::ObjectWriter& w) const {
  w.field("label", label).field("kind", kind).field("confidence", confidence).field("detail", detail);
}

std::optional<SuggestedAction> suggested_action_from_column(const Row& row) {
  auto text = row.get<std::optional<std::string>>("suggested_action");
  if (!text) {
    spdlog::error("FATAL: try_get suggested_action failed: {}", text.error().debug());
    return std::nullopt;
  }
  if (!*text || core::unicode::trim(**text).empty()) return std::nullopt;
  auto action = core::json::from_text<SuggestedAction>(**text);
  if (!action) {
    spdlog::warn("Failed to parse suggested_action json '{}': {}", short_prefix(**text),
                 core::json::redacted_message(action.error().text()));
    return std::nullopt;
  }
  return std::move(*action);
}

StoreResult<EmailListRow> EmailListRow::from_row(const Row& row) {
  EmailListRow r;
  r.suggested_action = suggested_action_from_column(row);
  auto id = row.get<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  r.id = *id;
  r.source = lenient<std::string>(row, "source");
  r.subject = lenient<std::string>(row, "subject");
  r.sender = lenient<std::string>(row, "sender");
  r.received_at = lenient<std::int64_t>(row, "received_at");
  r.body_preview = lenient<std::string>(row, "body_preview");
  r.direction = lenient<std::string>(row, "direction").value_or("");
  r.has_graph_a = lenient<bool>(row, "has_graph_a").value_or(false);
  r.has_graph_b = lenient<bool>(row, "has_graph_b").value_or(false);
  r.project = lenient<std::string>(row, "project");
  r.project_code = lenient<std::string>(row, "project_code");
  r.company = lenient<std::string>(row, "company");
  r.urgency = lenient<std::string>(row, "urgency");
  r.status = lenient<std::string>(row, "status");
  r.to_recipients = lenient<std::string>(row, "to_recipients");
  return r;
}

void EmailListRow::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("source", source)
      .field("subject", subject)
      .field("sender", sender)
      .field("received_at", received_at)
      .field("body_preview", body_preview)
      .field("direction", direction)
      .field("has_graph_a", has_graph_a)
      .field("has_graph_b", has_graph_b)
      .field("project", project)
      .field("project_code", project_code)
      .field("company", company)
      .field("urgency", urgency)
      .field("status", status)
      .field("suggested_action", suggested_action)
      .field("to_recipients", to_recipients);
}

void ProjectChoice::write_json(core::json::ObjectWriter& w) const {
  w.field("project_id", project_id)
      .field("display_name", display_name)
      .field("project_code", project_code)
      .field("confidence_score", confidence_score)
      .field("source", source);
}

void TagPromptRequest::write_json(core::json::ObjectWriter& w) const {
  w.field("email_id", email_id)
      .field("thread_id", thread_id)
      .field("sender", sender)
      .field("subject", subject)
      .field("snippet", snippet)
      .raw("choices", record_json(choices))
      .field("reason", reason)
      .field("created_at", created_at);
}

StoreResult<CanonicalEmail> canonical_email_from_row(const Row& row) { return row_to_canonical_email(row); }

}  // namespace types::email_tagging

namespace types::graph_b {

StoreResult<DocumentRecord> DocumentRecord::from_row(const Row& row) {
  DocumentRecord r;
  std::optional<StoreError> e;
  read_or_empty(row, "doc_id", r.doc_id, e);
  read_or_empty(row, "doc_type", r.doc_type, e);
  read_or_empty(row, "source_system", r.source_system, e);
  read_or_empty(row, "external_id", r.external_id, e);
  read_or_empty(row, "occurred_at", r.occurred_at, e);
  read_named(row, "title", r.title, e);
  read_named(row, "project_id", r.project_id, e);
  read_named(row, "company_id", r.company_id, e);
  read_named(row, "person_ids_json", r.person_ids_json, e);
  read_named(row, "ingested_at", r.ingested_at, e);
  read_named(row, "metadata_json", r.metadata_json, e);
  read_or_empty(row, "content_ref_json", r.content_ref_json, e);
  read_or_empty(row, "created_at", r.created_at, e);
  if (e) return std::unexpected(std::move(*e));
  return r;
}

}  // namespace types::graph_b

}  // namespace parvix::store
