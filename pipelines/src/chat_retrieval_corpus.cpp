// Project corpus, recent mails and the shared row readers of chat retrieval.
#include "parvix/pipelines/chat_retrieval_corpus.hpp"

#include <algorithm>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "chat_retrieval_sql.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_rerank.hpp"
#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"

namespace parvix::pipelines::chat::retrieval {

using store::StoreResult;
using types::ChatChunk;
using types::EmailRow;

namespace {

bool blank(std::string_view s) { return core::unicode::trim(s).empty(); }

// Mail chunks of the rows that render to a text, in row order.
std::vector<ChatChunk> email_chunks(const std::vector<EmailRow>& rows, double score) {
  std::vector<ChatChunk> out;
  for (const auto& row : rows) {
    auto text = render_email_chunk(row);
    if (!text) continue;
    const std::string id = std::to_string(row.id);
    out.push_back(ChatChunk{.chunk_id = "email-" + id,
                            .source_type = "email",
                            .source_id = id,
                            .text = std::move(*text),
                            .display_source = {},
                            .title = row.subject,
                            .created_at = row.effective_ts,
                            .score = score});
  }
  return out;
}

constexpr std::string_view kHumanMail = " AND COALESCE(ef.is_auto, 0) = 0 AND COALESCE(ef.new_content_chars, 1) > 0 ";
constexpr std::string_view kNotSuperseded =
    " AND NOT EXISTS (SELECT 1 FROM email_supersedes es WHERE es.src_email_id = e.id AND es.link_type = 'supersedes') ";

StoreResult<std::vector<std::int64_t>> recent_ids_with_documents(const store::ValidatedStore& store,
                                                                 std::int64_t project_id, std::int64_t limit) {
  const std::string q =
      "SELECT e.id FROM emails e "
      "LEFT JOIN email_project_tags ept ON ept.email_id = e.id "
      "LEFT JOIN documents d ON d.external_id = e.source_message_id AND d.doc_type = 'email' "
      "LEFT JOIN email_features ef ON ef.email_id = e.id "
      "WHERE (ept.project_id = ? OR d.project_id = ?)" +
      std::string(kHumanMail) + std::string(kNotSuperseded) +
      "GROUP BY e.id ORDER BY e.effective_ts DESC, e.id DESC LIMIT ?";
  return sql::int_column(store, q, {project_id, project_id, limit});
}

StoreResult<std::vector<std::int64_t>> recent_ids_by_tags(const store::ValidatedStore& store, std::int64_t project_id,
                                                          std::int64_t limit) {
  const std::string q =
      "SELECT e.id FROM emails e "
      "JOIN email_project_tags ept ON ept.email_id = e.id "
      "LEFT JOIN email_features ef ON ef.email_id = e.id "
      "WHERE ept.project_id = ?" +
      std::string(kHumanMail) + "ORDER BY e.effective_ts DESC, e.id DESC LIMIT ?";
  return sql::int_column(store, q, {project_id, limit});
}

StoreResult<std::vector<ChatChunk>> document_chunks(const store::ValidatedStore& store, std::int64_t project_id,
                                                    std::size_t per_doc_chars) {
  static constexpr std::string_view q =
      "SELECT DISTINCT d.doc_id, COALESCE(d.title, ln.title) AS title, "
      "COALESCE(t.transcript_text, ln.body, '') AS text, "
      "CASE WHEN d.source_system = 'salesforce' AND d.doc_type = 'transcript' "
      "THEN COALESCE(t.meeting_start_at, d.created_at) ELSE d.created_at END AS created_at, d.doc_type "
      "FROM documents d "
      "LEFT JOIN transcripts t ON (t.doc_id = d.doc_id OR d.external_id = t.meeting_id) "
      "LEFT JOIN local_notes ln ON ('note:' || ln.id) = d.doc_id "
      "LEFT JOIN transcript_project_tags tpt ON tpt.doc_id = d.doc_id "
      "WHERE d.doc_type IN ('transcript', 'note') AND (d.project_id = ? OR tpt.project_id = ?) "
      "ORDER BY CASE WHEN d.source_system = 'salesforce' AND d.doc_type = 'transcript' "
      "THEN COALESCE(t.meeting_start_at, d.created_at) ELSE d.created_at END ASC";
  std::vector<ChatChunk> out;
  PARVIX_TRY(sql::each_row(store, q, {project_id, project_id}, [&](const store::Row& row) {
    const auto text = sql::opt_text(row, "text").value_or("");
    if (blank(text)) return;
    const auto doc_id = sql::opt_text(row, "doc_id").value_or("");
    out.push_back(ChatChunk{.chunk_id = "doc_" + doc_id,
                            .source_type = sql::opt_text(row, "doc_type").value_or(""),
                            .source_id = doc_id,
                            .text = head_tail_excerpt(text, per_doc_chars),
                            .display_source = {},
                            .title = sql::opt_text(row, "title"),
                            .created_at = sql::int_or_zero(row, "created_at"),
                            .score = 1.0});
  }));
  return out;
}

}  // namespace

StoreResult<std::vector<EmailRow>> fetch_email_metadata_rows(const store::ValidatedStore& store,
                                                             const std::vector<std::string>& ids) {
  std::vector<EmailRow> rows;
  if (ids.empty()) return rows;
  const std::string q =
      "SELECT e.id, e.subject, COALESCE(NULLIF(a.content, ''), e.body_preview) as full_body, "
      "e.from_email, e.from_name, e.effective_ts, a.from_field, a.to_field, a.cc_field "
      "FROM emails e LEFT JOIN artifacts a ON e.source_message_id = a.external_id AND a.artifact_type = 'email' "
      "WHERE e.id IN (" +
      repeat_placeholders(ids.size()) + ")";
  PARVIX_TRY(sql::each_row(store, q, sql::text_values(ids), [&](const store::Row& row) {
    rows.push_back(EmailRow{.subject = sql::opt_text(row, "subject"),
                            .full_body = sql::opt_text(row, "full_body"),
                            .from_email = sql::opt_text(row, "from_email"),
                            .from_name = sql::opt_text(row, "from_name"),
                            .from_field = sql::opt_text(row, "from_field"),
                            .to_field = sql::opt_text(row, "to_field"),
                            .cc_field = sql::opt_text(row, "cc_field"),
                            .id = sql::int_or_zero(row, "id"),
                            .effective_ts = sql::int_or_zero(row, "effective_ts")});
  }));
  return rows;
}

TranscriptRow read_transcript_row(const store::Row& row) {
  return TranscriptRow{.doc_id = sql::opt_text(row, "doc_id").value_or(""),
                       .title = sql::opt_text(row, "title"),
                       .transcript_text = sql::opt_text(row, "transcript_text"),
                       .created_at = sql::int_or_zero(row, "created_at")};
}

std::vector<ChatChunk> transcript_rows_to_chunks(const std::vector<TranscriptRow>& rows) {
  std::vector<ChatChunk> out;
  for (const auto& row : rows) {
    if (row.doc_id.empty() || !row.transcript_text || blank(*row.transcript_text)) continue;
    std::string text;
    if (row.title && !blank(*row.title)) text += "Meeting: " + *row.title + "\n";
    if (row.created_at > 0) text += "Date: " + format_unix_timestamp(row.created_at) + "\n";
    if (!text.empty()) text += "\n";
    text += clean_email_text(*row.transcript_text);
    std::string trimmed(core::unicode::trim(text));
    if (trimmed.empty()) continue;
    out.push_back(ChatChunk{.chunk_id = "transcript-" + row.doc_id,
                            .source_type = "transcript",
                            .source_id = row.doc_id,
                            .text = std::move(trimmed),
                            .display_source = {},
                            .title = row.title,
                            .created_at = row.created_at,
                            .score = 0});
  }
  return out;
}

StoreResult<std::vector<std::string>> fetch_relevant_commitments(const store::ValidatedStore& store,
                                                                 const types::ChatScope& scope) {
  auto ids = PARVIX_TRY(resolve_scope_email_ids(store, scope));
  std::vector<std::string> lines;
  if (ids.empty()) return lines;
  const std::string q =
      "SELECT action_text FROM commitments WHERE subject_entity_type = 'email' AND subject_entity_id IN (" +
      repeat_placeholders(ids.size()) + ") ORDER BY created_at DESC LIMIT " + std::to_string(kRelevantCommitmentsLimit);
  PARVIX_TRY(sql::each_row(store, q, sql::text_values(ids), [&](const store::Row& row) {
    if (auto text = sql::opt_text(row, "action_text")) lines.push_back(std::move(*text));
  }));
  return lines;
}

StoreResult<std::vector<ChatChunk>> fetch_recent_project_email_chunks(const store::ValidatedStore& store,
                                                                      std::int64_t project_id, std::int64_t limit) {
  std::optional<std::vector<std::int64_t>> ids;
  if (recency_doc_fallback_enabled()) {
    auto found = recent_ids_with_documents(store, project_id, limit);
    if (found)
      ids = std::move(*found);
    else
      spdlog::debug("chat retrieval: recency doc-fallback query failed; using legacy error={}", found.error().text());
  }
  if (!ids) ids = PARVIX_TRY(recent_ids_by_tags(store, project_id, limit));
  if (ids->empty()) return std::vector<ChatChunk>{};
  auto rows = PARVIX_TRY(fetch_email_metadata_rows(store, sql::decimal_ids(*ids)));
  return email_chunks(rows, 0.01);
}

void merge_recency_chunks(std::vector<ChatChunk>& selected, const std::vector<ChatChunk>& recent, std::size_t limit) {
  if (recent.empty()) return;
  std::unordered_set<std::string> present;
  for (const auto& c : selected) present.insert(c.chunk_id);
  std::unordered_set<std::string> recency_ids;
  for (const auto& c : recent) {
    if (!present.insert(c.chunk_id).second) continue;
    recency_ids.insert(c.chunk_id);
    selected.push_back(c);
  }
  selected = dedupe_content_identity(std::move(selected));
  while (selected.size() > limit) {
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (!recency_ids.empty() && recency_ids.contains(selected[i].chunk_id)) continue;
      if (!lowest || selected[i].score < selected[*lowest].score) lowest = i;
    }
    if (!lowest) {
      // Only recent chunks are left: keep the first `limit` of them.
      selected.resize(limit);
      break;
    }
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(*lowest));
  }
}

StoreResult<std::optional<std::vector<ChatChunk>>> full_corpus_project_chunks_with_budget(
    const store::ValidatedStore& store, std::int64_t project_id, std::optional<std::uint64_t> token_budget,
    std::size_t per_doc_chars) {
  const std::string q =
      "SELECT DISTINCT e.id FROM emails e "
      "LEFT JOIN email_project_tags ept ON ept.email_id = e.id "
      "LEFT JOIN documents d ON d.external_id = e.source_message_id AND d.doc_type = 'email' "
      "LEFT JOIN email_features ef ON ef.email_id = e.id "
      "WHERE (ept.project_id = ? OR d.project_id = ?)" +
      std::string(kHumanMail) + std::string(kNotSuperseded) + "ORDER BY e.effective_ts ASC, e.id ASC LIMIT ?";
  // One more than the most the corpus takes, only to tell a project that is too large.
  auto ids = PARVIX_TRY(sql::int_column(store, q, {project_id, project_id, kFullCorpusMaxEmails + 1}));
  if (ids.size() > static_cast<std::size_t>(kFullCorpusMaxEmails)) return std::nullopt;

  auto rows = PARVIX_TRY(fetch_email_metadata_rows(store, sql::decimal_ids(ids)));
  auto chunks = email_chunks(rows, 1.0);
  auto docs = PARVIX_TRY(document_chunks(store, project_id, per_doc_chars));
  chunks.insert(chunks.end(), std::make_move_iterator(docs.begin()), std::make_move_iterator(docs.end()));

  std::stable_sort(chunks.begin(), chunks.end(), [](const ChatChunk& a, const ChatChunk& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.chunk_id < b.chunk_id;
  });
  chunks = dedupe_content_identity(std::move(chunks));
  if (chunks.empty()) return std::nullopt;
  if (token_budget) {
    std::uint64_t total = 0;
    for (const auto& c : chunks) total += estimate_chunk_tokens(c);
    if (total > *token_budget) return std::nullopt;
  }
  return chunks;
}

}  // namespace parvix::pipelines::chat::retrieval
