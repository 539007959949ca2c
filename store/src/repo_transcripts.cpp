// Transcript rows, document lists and moves, enrichment back-off, CRM link
// status and the enrichment scan's switches.
#include "parvix/store/repo_transcripts.hpp"

#include <charconv>

#include <fmt/format.h>

#include "parvix/core/env.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

namespace {

StoreResult<TranscriptRecord> row_to_transcript(const Row& row) {
  TranscriptRecord t;
  std::optional<StoreError> e;
  (void)(read_named(row, "doc_id", t.doc_id, e) && read_named(row, "provider", t.provider, e) &&
         read_named(row, "meeting_id", t.meeting_id, e) && read_named(row, "meeting_start_at", t.meeting_start_at, e) &&
         read_named(row, "meeting_end_at", t.meeting_end_at, e) &&
         read_named(row, "duration_seconds", t.duration_seconds, e) &&
         read_named(row, "participants_json", t.participants_json, e) &&
         read_named(row, "transcript_text", t.transcript_text, e) && read_named(row, "language", t.language, e) &&
         read_named(row, "raw_json", t.raw_json, e) &&
         read_named(row, "salesforce_opportunity_id", t.salesforce_opportunity_id, e) &&
         read_named(row, "salesforce_account_id", t.salesforce_account_id, e) &&
         read_named(row, "created_at", t.created_at, e) && read_named(row, "updated_at", t.updated_at, e));
  if (e) return std::unexpected(std::move(*e));
  return t;
}

StoreResult<DocumentSummary> row_to_document_summary(const Row& row) {
  DocumentSummary d;
  std::optional<StoreError> e;
  (void)(read_named(row, "doc_id", d.doc_id, e) && read_named(row, "doc_type", d.doc_type, e) &&
         read_named(row, "source_system", d.source_system, e) && read_named(row, "title", d.title, e) &&
         read_named(row, "occurred_at", d.occurred_at, e) && read_named(row, "project_id", d.project_id, e) &&
         read_named(row, "company_id", d.company_id, e));
  if (e) return std::unexpected(std::move(*e));
  return d;
}

template <class T>
std::optional<T> lenient(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<T>>(name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The entries of "crm_matches.companies" in the transcript's raw JSON that carry
// a text "record_url", as the rows (url) of a CTE over the row `t`. Anything that
// is not such an array reads as no entries.
constexpr std::string_view kCrmMatchUrls =
    "urls AS (SELECT json_extract(m.value, '$.record_url') AS url FROM t, json_each("
    "CASE WHEN json_valid(t.raw_json) AND json_type(t.raw_json, '$.crm_matches.companies') = 'array' "
    "THEN json_extract(t.raw_json, '$.crm_matches.companies') ELSE '[]' END) m "
    "WHERE m.type = 'object' AND json_type(m.value, '$.record_url') = 'text')";

// Salesforce deals linked to a local project.
constexpr std::string_view kMappedSalesforceDeal =
    "er.source_system = 'salesforce' AND er.source_object = 'deal' AND er.mapped_project_id IS NOT NULL";

}  // namespace

StoreResult<std::optional<TranscriptRecord>> get_transcript(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT doc_id, provider, meeting_id, meeting_start_at, meeting_end_at, duration_seconds, participants_json, "
      "transcript_text, language, raw_json, salesforce_opportunity_id, salesforce_account_id, created_at, "
      "updated_at FROM transcripts WHERE doc_id = ?",
      doc_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<TranscriptRecord>();
  auto t = row_to_transcript(st->row());
  if (!t) return std::unexpected(t.error());
  return std::optional<TranscriptRecord>(std::move(*t));
}

StoreResult<void> upsert_transcript(const ValidatedStore& store, const TranscriptRecord& t) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO transcripts (doc_id, provider, meeting_id, meeting_start_at, meeting_end_at, duration_seconds, "
      "participants_json, transcript_text, language, raw_json, salesforce_opportunity_id, salesforce_account_id, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(doc_id) DO UPDATE SET provider = excluded.provider, meeting_id = excluded.meeting_id, "
      "meeting_start_at = excluded.meeting_start_at, meeting_end_at = excluded.meeting_end_at, "
      "duration_seconds = excluded.duration_seconds, participants_json = excluded.participants_json, "
      "transcript_text = excluded.transcript_text, language = excluded.language, raw_json = excluded.raw_json, "
      "salesforce_opportunity_id = COALESCE(excluded.salesforce_opportunity_id, salesforce_opportunity_id), "
      "salesforce_account_id = COALESCE(excluded.salesforce_account_id, salesforce_account_id), "
      "updated_at = excluded.updated_at",
      t.doc_id, t.provider, t.meeting_id, t.meeting_start_at, t.meeting_end_at, t.duration_seconds,
      t.participants_json, t.transcript_text, t.language, t.raw_json, t.salesforce_opportunity_id,
      t.salesforce_account_id, t.created_at, t.updated_at);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::vector<DocumentSummary>> list_documents(const ValidatedStore& store,
                                                         const std::optional<std::string>& doc_type,
                                                         const std::optional<std::string>& source_system,
                                                         std::optional<std::int64_t> project_id,
                                                         std::optional<std::int64_t> company_id, std::uint32_t limit,
                                                         std::uint32_t offset) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT doc_id, doc_type, source_system, title, occurred_at, project_id, company_id FROM documents "
      "WHERE (?1 IS NULL OR doc_type = ?1) AND (?2 IS NULL OR source_system = ?2) "
      "AND (?3 IS NULL OR project_id = ?3) AND (?4 IS NULL OR company_id = ?4) "
      "ORDER BY occurred_at DESC, doc_id ASC LIMIT ?5 OFFSET ?6",
      doc_type, source_system, project_id, company_id, limit, offset);
  if (!st) return std::unexpected(st.error());
  std::vector<DocumentSummary> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto d = row_to_document_summary(row);
    if (!d) return std::unexpected(d.error());
    out.push_back(std::move(*d));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<bool> is_document_superseded(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<bool>(
      "SELECT EXISTS (SELECT 1 FROM document_links WHERE src_doc_id = ? AND link_type = 'supersedes')", doc_id);
}

StoreResult<void> update_document_project(const ValidatedStore& store, std::string_view doc_id,
                                          std::optional<std::int64_t> project_id, bool reprocess) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto moved = reprocess ? (*conn)->execute("UPDATE documents SET project_id = ?, processed_at = NULL WHERE doc_id = ?",
                                            project_id, doc_id)
                         : (*conn)->execute("UPDATE documents SET project_id = ? WHERE doc_id = ?", project_id, doc_id);
  if (!moved) return std::unexpected(moved.error());
  if (!project_id) return {};
  auto tagged = (*conn)->execute(
      "INSERT INTO transcript_project_tags (doc_id, project_id, confidence, auto_tagged, reason_code, created_at) "
      "SELECT ?1, ?2, NULL, 1, 'document_project_update', ?3 WHERE EXISTS "
      "(SELECT 1 FROM documents WHERE doc_id = ?1 AND doc_type = 'transcript') "
      "ON CONFLICT(doc_id, project_id) DO NOTHING",
      doc_id, *project_id, repo_detail::unix_now(store));
  if (!tagged) return std::unexpected(tagged.error());
  return {};
}

StoreResult<void> record_transcript_enrich_failure(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "UPDATE documents SET enrich_attempts = enrich_attempts + 1, enrich_last_error_at = ? WHERE doc_id = ?",
      repo_detail::unix_now(store), doc_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<void> record_transcript_enrich_permanent(const ValidatedStore& store, std::string_view doc_id,
                                                     std::string_view reason) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "UPDATE documents SET enrich_permanent_error = ?, enrich_last_error_at = ? WHERE doc_id = ?",
      fmt::format("{}:{}", kEnrichPermanentMarker, reason), repo_detail::unix_now(store), doc_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::string> transcript_crm_link_status(const ValidatedStore& store, std::string_view doc_id) {
  static const std::string sql =
      "WITH t AS (SELECT salesforce_opportunity_id AS opp, salesforce_account_id AS acct, raw_json "
      "FROM transcripts WHERE doc_id = ?1), " +
      std::string(kCrmMatchUrls) +
      " SELECT CASE WHEN "
      // (a) the opportunity id names a mapped deal, whole or as the end of a prefixed id
      "(length(t.opp) >= 15 AND EXISTS (SELECT 1 FROM external_records er WHERE " +
      std::string(kMappedSalesforceDeal) +
      " AND (er.source_id = t.opp OR substr(er.source_id, -length(t.opp)) = t.opp))) "
      // (b) the account id or a CRM match's record URL names a mapped deal's account
      "OR EXISTS (SELECT 1 FROM external_records er WHERE " +
      std::string(kMappedSalesforceDeal) +
      " AND length(er.associated_company_source_id) >= 15 AND (er.associated_company_source_id = t.acct "
      "OR EXISTS (SELECT 1 FROM urls WHERE substr(urls.url, -length(er.associated_company_source_id)) = "
      "er.associated_company_source_id))) "
      "THEN 'customer' "
      "WHEN COALESCE(t.acct, '') <> '' OR COALESCE(t.opp, '') <> '' OR EXISTS (SELECT 1 FROM urls) "
      "THEN 'partner_only' ELSE 'none' END FROM t";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto v = (*conn)->query_optional<std::string>(sql, doc_id);
  if (!v) return std::unexpected(v.error());
  return v->value_or("none");
}

StoreResult<bool> transcript_has_project_tag(const ValidatedStore& store, std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<bool>("SELECT EXISTS (SELECT 1 FROM transcript_project_tags WHERE doc_id = ?)", doc_id);
}

StoreResult<std::vector<TranscriptTagDetail>> list_transcript_tag_detail(const ValidatedStore& store,
                                                                         std::string_view doc_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT tt.project_id, p.name, tt.confidence, tt.auto_tagged, tt.reason_code, tt.created_at "
      "FROM transcript_project_tags tt LEFT JOIN projects p ON p.id = tt.project_id WHERE tt.doc_id = ? "
      "ORDER BY tt.created_at DESC, tt.id DESC",
      doc_id);
  if (!st) return std::unexpected(st.error());
  std::vector<TranscriptTagDetail> out;
  auto r = st->for_each([&](const Row& row) {
    TranscriptTagDetail d;
    d.project_id = lenient<std::int64_t>(row, "project_id");
    d.project_name = lenient<std::string>(row, "name");
    d.confidence = lenient<double>(row, "confidence");
    d.auto_tagged = lenient<std::int64_t>(row, "auto_tagged").value_or(0) != 0;
    d.reason_code = lenient<std::string>(row, "reason_code");
    d.created_at = lenient<std::int64_t>(row, "created_at").value_or(0);
    out.push_back(std::move(d));
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::pair<std::int64_t, std::int64_t>> count_project_emails_and_transcripts(const ValidatedStore& store,
                                                                                        std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto mails = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(DISTINCT email_id) FROM email_project_tags WHERE project_id = ?", project_id);
  if (!mails) return std::unexpected(mails.error());
  auto transcripts = (*conn)->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM documents d WHERE d.doc_type = 'transcript' AND (d.project_id = ?1 OR EXISTS "
      "(SELECT 1 FROM transcript_project_tags tt WHERE tt.doc_id = d.doc_id AND tt.project_id = ?1))",
      project_id);
  if (!transcripts) return std::unexpected(transcripts.error());
  return std::pair{*mails, *transcripts};
}

StoreResult<std::set<std::string>> list_existing_email_source_message_ids(const ValidatedStore& store,
                                                                          std::span<const std::string> ids) {
  std::set<std::string> out;
  if (ids.empty()) return out;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    auto st = (*conn)->prepare("SELECT source_message_id FROM emails WHERE source_message_id IN (" +
                               repo_detail::placeholders(chunk.size()) + ")");
    if (!st) return std::unexpected(st.error());
    int index = 0;
    for (const auto& id : chunk) {
      auto b = detail::check_bind(st->handle(), SqlBind<std::string>::bind(st->handle(), ++index, id));
      if (!b) return std::unexpected(b.error());
    }
    auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
      auto id = row.get<std::string>(0);
      if (!id) return std::unexpected(id.error());
      out.insert(std::move(*id));
      return {};
    });
    if (!r) return std::unexpected(r.error());
  }
  return out;
}

std::optional<std::int64_t> transcript_enrich_max_age_days() {
  constexpr std::int64_t kDefault = 180;
  auto v = core::env::read_normalized("PARVIX_TRANSCRIPT_ENRICH_MAX_AGE_DAYS");
  if (!v || v->empty()) return kDefault;
  if (*v == "0" || *v == "off" || *v == "none" || *v == "false") return std::nullopt;
  const char* first = v->data();
  const char* last = first + v->size();
  if (*first == '+') ++first;
  std::int64_t days = 0;
  auto [ptr, ec] = std::from_chars(first, last, days);
  if (ec != std::errc() || ptr != last || days <= 0) return kDefault;
  return days;
}

bool transcript_enrich_skips_copies() {
  auto v = core::env::read_normalized("PARVIX_TRANSCRIPT_ENRICH_SKIP_COPIES");
  return !(v && (*v == "0" || *v == "off" || *v == "false"));
}

}  // namespace parvix::store
