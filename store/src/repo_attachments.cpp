// Artifacts and attachment records.
#include "parvix/store/repo_attachments.hpp"

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

std::string attachment_pattern(std::int64_t parent_artifact_id) {
  return fmt::format("attachment:{}:%", parent_artifact_id);
}

// The first UTF-8 character boundary at or after `index`.
std::size_t ceil_char_boundary(std::string_view text, std::size_t index) {
  while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) ++index;
  return std::min(index, text.size());
}

StoreResult<std::optional<std::int64_t>> upsert_artifact_in_tx(Connection& conn, const core::Artifact& a) {
  auto st = conn.prepare("SELECT id, artifact_type, content FROM artifacts WHERE external_id = ?", a.external_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  std::optional<BlobRef> raw;
  if (a.raw_data) raw.emplace(*a.raw_data);
  if (!*more) {
    auto id = conn.query_one<std::int64_t>(
        "INSERT INTO artifacts (external_id, source, artifact_type, subject, content, from_field, to_field, "
        "cc_field, date, raw_data, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        a.external_id, a.source, a.artifact_type, a.subject, a.content, a.from_field, a.to_field, a.cc_field, a.date,
        raw, a.created_at);
    if (!id) return std::unexpected(id.error());
    return std::optional<std::int64_t>(*id);
  }
  auto id = st->row().get<std::int64_t>(0);
  if (!id) return std::unexpected(id.error());
  auto type = st->row().get<std::string>(1);
  if (!type) return std::unexpected(type.error());
  auto stored = st->row().get<std::optional<std::string>>(2);
  if (!stored) return std::unexpected(stored.error());
  st->reset();

  std::string_view old_content = stored->has_value() ? std::string_view(**stored) : std::string_view();
  std::string_view new_content = a.content ? std::string_view(*a.content) : std::string_view();
  bool grows = old_content.empty() ||
               (new_content.size() > old_content.size() && new_content.find(old_content) != std::string_view::npos);
  if (*type != a.artifact_type || new_content.empty() || !grows) return std::optional<std::int64_t>();

  auto r = conn.execute(
      "UPDATE artifacts SET content = ?, subject = COALESCE(subject, ?), from_field = COALESCE(from_field, ?), "
      "to_field = COALESCE(to_field, ?), cc_field = COALESCE(cc_field, ?), raw_data = COALESCE(raw_data, ?), "
      "date = CASE WHEN date IS NULL OR date = 0 THEN ? ELSE date END WHERE id = ?",
      new_content, a.subject, a.from_field, a.to_field, a.cc_field, raw, a.date, *id);
  if (!r) return std::unexpected(r.error());
  return std::optional<std::int64_t>();
}

StoreResult<std::int64_t> upsert_attachment_record_in_tx(Connection& conn, const ValidatedStore& store,
                                                         const AttachmentRecordInput& a) {
  auto now = repo_detail::unix_now(store);
  auto found = conn.query_optional<std::int64_t>(
      "SELECT id FROM attachments WHERE email_id = ? AND filename = ? AND COALESCE(size_bytes, -1) = ?", a.email_id,
      a.filename, a.size_bytes.value_or(-1));
  if (!found) return std::unexpected(found.error());
  if (*found) {
    auto r = conn.execute(
        "UPDATE attachments SET mime_type = COALESCE(?, mime_type), size_bytes = COALESCE(?, size_bytes), "
        "checksum = COALESCE(?, checksum), snippet_first_100_lines = COALESCE(?, snippet_first_100_lines), "
        "extraction_status = COALESCE(?, extraction_status), extraction_error = COALESCE(?, extraction_error) "
        "WHERE id = ?",
        a.mime_type, a.size_bytes, a.checksum, a.snippet_first_100_lines, a.extraction_status, a.extraction_error,
        **found);
    if (!r) return std::unexpected(r.error());
    return **found;
  }
  return conn.query_one<std::int64_t>(
      "INSERT INTO attachments (email_id, filename, mime_type, size_bytes, checksum, snippet_first_100_lines, "
      "extraction_status, extraction_error, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      a.email_id, a.filename, a.mime_type, a.size_bytes, a.checksum, a.snippet_first_100_lines, a.extraction_status,
      a.extraction_error, now);
}

}  // namespace

std::string attachment_external_id(std::int64_t parent_artifact_id, std::string_view filename) {
  return fmt::format("attachment:{}:{}", parent_artifact_id, filename);
}

StoreResult<std::optional<std::int64_t>> upsert_artifact_by_external_id(const ValidatedStore& store,
                                                                        const core::Artifact& artifact) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = upsert_artifact_in_tx(**conn, artifact);
  if (!result) return result;
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return result;
}

StoreResult<std::optional<std::int64_t>> get_artifact_id_by_external_id(const ValidatedStore& store,
                                                                        std::string_view external_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_optional<std::int64_t>("SELECT id FROM artifacts WHERE external_id = ?", external_id);
}

StoreResult<void> save_attachment(const ValidatedStore& store, const SaveAttachmentInput& a) {
  auto now = repo_detail::unix_now(store);
  core::json::Ordered raw = core::json::Ordered::object();
  raw["content_type"] = a.content_type ? core::json::Ordered(*a.content_type) : core::json::Ordered(nullptr);
  raw["file_path"] = a.file_path ? core::json::Ordered(*a.file_path) : core::json::Ordered(nullptr);
  raw["parent_artifact_id"] = a.parent_artifact_id;
  raw["size_bytes"] = a.size_bytes ? core::json::Ordered(*a.size_bytes) : core::json::Ordered(nullptr);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO artifacts (external_id, source, artifact_type, subject, content, from_field, to_field, cc_field, "
      "date, raw_data, created_at) VALUES (?, ?, 'attachment', ?, ?, NULL, NULL, NULL, ?, ?, ?) "
      "ON CONFLICT(external_id) DO UPDATE SET content = COALESCE(excluded.content, artifacts.content), "
      "raw_data = excluded.raw_data",
      attachment_external_id(a.parent_artifact_id, a.filename), a.source, a.filename, a.extracted_text, now,
      core::json::dump_compact(raw), now);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::int64_t> count_attachments(const ValidatedStore& store, std::int64_t parent_artifact_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>("SELECT COUNT(*) FROM artifacts WHERE external_id LIKE ?",
                                          attachment_pattern(parent_artifact_id));
}

StoreResult<std::vector<std::pair<std::string, std::optional<std::string>>>> get_attachment_snippets(
    const ValidatedStore& store, std::string_view source_message_id, std::size_t max_bytes) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto parent = (*conn)->query_optional<std::int64_t>(
      "SELECT id FROM artifacts WHERE external_id = ? AND artifact_type = 'email'", source_message_id);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return out;
  auto st = (*conn)->prepare("SELECT subject, content FROM artifacts WHERE external_id LIKE ? LIMIT 5",
                             attachment_pattern(**parent));
  if (!st) return std::unexpected(st.error());
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto subject = row.get<std::optional<std::string>>(0);
    if (!subject) return std::unexpected(subject.error());
    auto content = row.get<std::optional<std::string>>(1);
    if (!content) return std::unexpected(content.error());
    if (*content && content->value().size() > max_bytes)
      content->value().resize(ceil_char_boundary(content->value(), max_bytes));
    out.emplace_back(subject->value_or("unnamed"), std::move(*content));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::int64_t> upsert_attachment_record(const ValidatedStore& store, const AttachmentRecordInput& record) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto id = upsert_attachment_record_in_tx(**conn, store, record);
  if (!id) return id;
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return id;
}

StoreResult<void> upsert_attachment_signals(const ValidatedStore& store, const AttachmentSignalsInput& s) {
  auto now = repo_detail::unix_now(store);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  std::optional<std::int64_t> is_signed;
  if (s.is_signed) is_signed = *s.is_signed ? 1 : 0;
  auto r = (*conn)->execute(
      "INSERT INTO attachment_signals (attachment_id, doc_kind, doc_subtype, is_signed, confidence, "
      "extracted_parties_json, extracted_dates_json, extractor_kind, extractor_version, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(attachment_id) DO UPDATE SET doc_kind = excluded.doc_kind, doc_subtype = excluded.doc_subtype, "
      "is_signed = excluded.is_signed, confidence = excluded.confidence, "
      "extracted_parties_json = excluded.extracted_parties_json, "
      "extracted_dates_json = excluded.extracted_dates_json, extractor_kind = excluded.extractor_kind, "
      "extractor_version = excluded.extractor_version, created_at = excluded.created_at",
      s.attachment_id, s.doc_kind, s.doc_subtype, is_signed, s.confidence, s.extracted_parties_json,
      s.extracted_dates_json, s.extractor_kind, s.extractor_version, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
