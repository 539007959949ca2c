// Vector chunk, mail vector and document vector candidates of a chat question.
#include "parvix/pipelines/chat_retrieval_vector_sources.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "chat_retrieval_sql.hpp"
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"
#include "parvix/pipelines/chat_retrieval_corpus.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"
#include "parvix/pipelines/embedding_label.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

using store::Row;
using store::SqlValue;
using store::StoreResult;
using types::CandidateChunk;
using types::ChatScopeKind;

// A stored vector made by another model than the question's.
bool other_model(const Row& row, std::string_view column, const std::optional<std::string>& query_model) {
  if (!query_model) return false;
  auto label = row.get<std::optional<std::string>>(column);
  return !label || vector_label_is_stale(label->value_or(""), *query_model);
}

// One stored item vector compared with the question.
struct Scored {
  std::string id;
  double score = 0;
  std::vector<float> vector;
};

// The row's vector when it can be compared with the question: a dimension of
// at least 1 that equals the question's, and a blob that holds it.
std::optional<std::vector<float>> comparable_vector(const Row& row, const std::vector<float>& query) {
  auto dim = row.get<std::int64_t>("embedding_dim");
  auto blob = row.get<store::Blob>("embedding");
  if (!dim || !blob || *dim < 1 || static_cast<std::uint64_t>(*dim) != query.size()) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(*dim) * 4;
  if (blob->size() < bytes) return std::nullopt;
  return store::decode_embedding(std::span<const std::uint8_t>(blob->data(), bytes));
}

// Reads the id, embedding, embedding_dim and model_id columns of every row and
// keeps the comparable ones with their similarity.
StoreResult<std::vector<Scored>> scored_vectors(const store::ValidatedStore& store, const std::string& sql_text,
                                                const std::vector<SqlValue>& args, std::string_view id_column,
                                                const std::vector<float>& query,
                                                const std::optional<std::string>& query_model) {
  std::vector<Scored> out;
  PARVIX_TRY(sql::each_row(store, sql_text, args, [&](const Row& row) {
    if (other_model(row, "model_id", query_model)) return;
    // Mail ids are integers, document ids text.
    std::optional<std::string> id;
    if (auto n = row.get<std::int64_t>(id_column)) id = std::to_string(*n);
    else if (auto t = row.get<std::string>(id_column)) id = std::move(*t);
    if (!id) return;
    auto vector = comparable_vector(row, query);
    if (!vector) return;
    const double score = cosine_similarity(*vector, query);
    out.push_back(Scored{std::move(*id), score, std::move(*vector)});
  }));
  return out;
}

// With deep context on, an item whose best content chunk is closer to the
// question than its own vector takes that chunk's score and vector.
void upgrade_with_best_chunks(const store::ValidatedStore& store, std::string_view entity_kind,
                              const std::vector<std::string>& entity_ids, const std::vector<float>& query,
                              const std::optional<std::string>& query_model, std::vector<Scored>& items) {
  if (!deep_context_enabled() || items.empty()) return;
  auto best = best_chunk_matches(store, entity_kind, entity_ids, query, query_model);
  for (auto& item : items) {
    auto it = best.find(item.id);
    if (it == best.end() || !(it->second.similarity > item.score)) continue;
    item.score = it->second.similarity;
    item.vector = it->second.vector;
  }
}

void keep_best(std::vector<Scored>& items, std::size_t limit) {
  std::stable_sort(items.begin(), items.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (items.size() > limit) items.resize(limit);
}

// ---- document vector queries

constexpr std::string_view kDocVectorColumns =
    "SELECT dv.doc_id AS doc_id, dv.embedding AS embedding, dv.embedding_dim AS embedding_dim, "
    "dv.model_id AS model_id FROM document_vectors_raw dv ";

// A participant `p` of transcript `t` as a lower-cased, trimmed value: an
// object's "email", else its "name", else ''; any other value as text.
constexpr std::string_view kParticipantValue =
    "lower(trim(CASE WHEN p.type = 'object' "
    "THEN COALESCE(json_extract(p.value, '$.email'), json_extract(p.value, '$.name'), '') "
    "ELSE CAST(p.value AS TEXT) END, char(32, 9, 10, 13)))";

std::string with_participant_value(std::string_view test) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = test.find("PV", at);
    if (hit == std::string_view::npos) {
      out.append(test.substr(at));
      return out;
    }
    out.append(test.substr(at, hit - at)).append(kParticipantValue);
    at = hit + 2;
  }
}

// Transcript documents of the dimension with a participant that passes `test`
// (PV stands for the participant's value). Text that is not valid JSON has no
// participants.
std::string transcript_participant_query(std::string_view joined_table, std::string_view test) {
  return std::string(kDocVectorColumns) +
         "JOIN documents d ON d.doc_id = dv.doc_id "
         "WHERE d.doc_type = 'transcript' AND dv.embedding_dim = ? AND EXISTS (SELECT 1 FROM transcripts t "
         "JOIN json_each(CASE WHEN json_valid(t.participants_json) THEN t.participants_json ELSE '[]' END) p "
         "JOIN " +
         std::string(joined_table) + " WHERE (t.doc_id = d.doc_id OR t.meeting_id = d.external_id) AND " +
         with_participant_value("PV <> '' AND (" + std::string(test) + ")") + ")";
}

struct DocQuery {
  std::string sql;
  std::vector<SqlValue> args;
};

// The first query whose condition the scope meets; none when it meets none.
std::optional<DocQuery> document_vector_query(const types::ChatScope& scope, std::int64_t dim) {
  if (scope.scope_kind == ChatScopeKind::Project && scope.project_id) {
    // A document tagged to the project several times is still one candidate.
    return DocQuery{std::string(kDocVectorColumns) +
                        "JOIN documents d ON d.doc_id = dv.doc_id WHERE (d.project_id = ? OR EXISTS (SELECT 1 FROM "
                        "transcript_project_tags tpt WHERE tpt.doc_id = d.doc_id AND tpt.project_id = ?)) "
                        "AND dv.embedding_dim = ?",
                    {*scope.project_id, *scope.project_id, dim}};
  }
  if (scope.company_id) {
    return DocQuery{transcript_participant_query(
                        "company_domains cd ON cd.company_id = ?",
                        "cd.domain <> '' AND (PV = lower(cd.domain) OR "
                        "substr(PV, -length(cd.domain) - 1) = '@' || lower(cd.domain))"),
                    {dim, *scope.company_id}};
  }
  if (scope.person_id) {
    return DocQuery{
        transcript_participant_query(
            "people pe ON pe.id = ?",
            "PV = lower(COALESCE(pe.primary_email, pe.email)) OR PV = lower(pe.email) "
            "OR (COALESCE(pe.name, '') <> '' AND instr(PV, lower(pe.name)) > 0)"),
        {dim, *scope.person_id}};
  }
  if (scope.scope_kind == ChatScopeKind::Workspace) {
    return DocQuery{std::string(kDocVectorColumns) + "WHERE dv.embedding_dim = ? ORDER BY dv.created_at DESC LIMIT ?",
                    {dim, kDocVectorScanLimit}};
  }
  if (scope.scope_kind == ChatScopeKind::Transcript && scope.transcript_doc_ids &&
      !scope.transcript_doc_ids->empty()) {
    DocQuery q{std::string(kDocVectorColumns) + "WHERE dv.embedding_dim = ? AND dv.doc_id IN (" +
                   repeat_placeholders(scope.transcript_doc_ids->size()) + ")",
               {dim}};
    for (const auto& id : *scope.transcript_doc_ids) q.args.emplace_back(id);
    return q;
  }
  if (scope.scope_kind == ChatScopeKind::AllProjects && all_projects_doc_vectors_enabled()) {
    return DocQuery{std::string(kDocVectorColumns) +
                        "JOIN documents d ON d.doc_id = dv.doc_id WHERE dv.embedding_dim = ? AND ("
                        "EXISTS (SELECT 1 FROM projects p WHERE p.id = d.project_id "
                        "AND lower(COALESCE(p.status, '')) <> 'archived') "
                        "OR EXISTS (SELECT 1 FROM transcript_project_tags tpt JOIN projects p ON p.id = tpt.project_id "
                        "WHERE tpt.doc_id = d.doc_id AND lower(COALESCE(p.status, '')) <> 'archived')) "
                        "ORDER BY dv.created_at DESC LIMIT ?",
                    {dim, kDocVectorScanLimit}};
  }
  return std::nullopt;
}

struct DocumentRow {
  std::string doc_type;
  std::optional<std::string> title;
  std::string text;
  std::int64_t created_at = 0;
};

StoreResult<std::unordered_map<std::string, DocumentRow>> hydrate_documents(const store::ValidatedStore& store,
                                                                           const std::vector<std::string>& doc_ids) {
  const std::string q =
      "SELECT d.doc_id AS doc_id, d.doc_type AS doc_type, COALESCE(d.title, n.title) AS title, "
      "COALESCE(t.transcript_text, n.body, '') AS text, d.created_at AS created_at "
      "FROM documents d "
      "LEFT JOIN transcripts t ON t.doc_id = d.doc_id OR d.external_id = t.meeting_id "
      "LEFT JOIN local_notes n ON 'note:' || n.id = d.doc_id "
      "WHERE d.doc_type IN ('transcript', 'note') AND d.doc_id IN (" +
      repeat_placeholders(doc_ids.size()) + ")";
  std::unordered_map<std::string, DocumentRow> rows;
  PARVIX_TRY(sql::each_row(store, q, sql::text_values(doc_ids), [&](const Row& row) {
    DocumentRow doc;
    doc.doc_type = sql::opt_text(row, "doc_type").value_or("");
    doc.title = sql::opt_text(row, "title");
    doc.text = sql::opt_text(row, "text").value_or("");
    doc.created_at = sql::int_or_zero(row, "created_at");
    rows.insert_or_assign(sql::opt_text(row, "doc_id").value_or(""), std::move(doc));
  }));
  return rows;
}

}  // namespace

StoreResult<std::vector<std::string>> gather_eligible_chunk_ids_with_scope_ids(const store::ValidatedStore& store,
                                                                               const types::ChatScope& scope,
                                                                               const ScopeIds& scope_ids) {
  std::string q = "SELECT id FROM vector_chunks WHERE 1=0";
  std::vector<SqlValue> args;
  auto add = [&](std::string_view kind, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    q += " OR (entity_kind = '" + std::string(kind) + "' AND entity_id IN (" + repeat_placeholders(ids.size()) + "))";
    args.insert(args.end(), ids.begin(), ids.end());
  };
  add("email", scope_ids.first);
  add("attachment", scope_ids.second);
  if (scope.transcript_doc_ids) add("transcript", *scope.transcript_doc_ids);
  if (args.empty()) return std::vector<std::string>{};

  std::vector<std::string> out;
  PARVIX_TRY(sql::each_row(store, q, args, [&](const Row& row) {
    auto id = row.get<std::int64_t>(0);
    if (id && *id >= 1) out.push_back(std::to_string(*id));
  }));
  return out;
}

StoreResult<std::vector<CandidateChunk>> fetch_candidate_chunks(const store::ValidatedStore& store,
                                                                const std::vector<std::string>& chunk_ids,
                                                                const std::optional<std::string>& query_model) {
  std::vector<CandidateChunk> out;
  if (chunk_ids.empty()) return out;
  const std::string q =
      "SELECT vc.id AS chunk_id, vc.entity_kind AS source_type, vc.entity_id AS source_id, "
      "vc.chunk_text AS chunk_text, vc.created_at AS created_at, vc.embedding AS embedding, "
      "vc.embedding_model AS embedding_model, "
      "CASE vc.entity_kind WHEN 'email' THEN e.subject WHEN 'attachment' THEN a.filename "
      "WHEN 'transcript' THEN d.title ELSE NULL END AS title "
      "FROM vector_chunks vc "
      "LEFT JOIN emails e ON vc.entity_kind = 'email' AND e.id = vc.entity_id "
      "LEFT JOIN attachments a ON vc.entity_kind = 'attachment' AND a.id = vc.entity_id "
      "LEFT JOIN documents d ON vc.entity_kind = 'transcript' AND d.doc_id = CAST(vc.entity_id AS TEXT) "
      "WHERE vc.embedding IS NOT NULL AND vc.id IN (" +
      repeat_placeholders(chunk_ids.size()) + ")";
  PARVIX_TRY(sql::each_row(store, q, sql::text_values(chunk_ids), [&](const Row& row) {
    const std::int64_t id = sql::int_or_zero(row, "chunk_id");
    auto blob = row.get<store::Blob>("embedding");
    if (id < 1 || !blob || blob->size() < 4) return;
    if (other_model(row, "embedding_model", query_model)) return;
    CandidateChunk c;
    c.chunk_id = std::to_string(id);
    c.source_type = sql::opt_text(row, "source_type").value_or("");
    c.source_id = std::to_string(sql::int_or_zero(row, "source_id"));
    c.text = sql::opt_text(row, "chunk_text").value_or("");
    c.embedding = store::decode_embedding(*blob);
    c.title = sql::opt_text(row, "title");
    c.created_at = sql::int_or_zero(row, "created_at");
    out.push_back(std::move(c));
  }));
  return out;
}

StoreResult<std::vector<CandidateChunk>> fetch_email_vector_candidates(const store::ValidatedStore& store,
                                                                       const std::vector<float>& query,
                                                                       std::size_t limit, const ScopeIds& scope_ids,
                                                                       const std::optional<std::string>& query_model) {
  const auto& mail_ids = scope_ids.first;
  std::vector<CandidateChunk> out;
  if (mail_ids.empty() || query.empty()) return out;

  const std::string q =
      "SELECT email_id, embedding, embedding_dim, model_id FROM email_vectors_raw "
      "WHERE embedding_dim = ? AND email_id IN (" +
      repeat_placeholders(mail_ids.size()) + ")";
  std::vector<SqlValue> args{static_cast<std::int64_t>(static_cast<std::int32_t>(query.size()))};
  args.insert(args.end(), mail_ids.begin(), mail_ids.end());
  auto scored = PARVIX_TRY(scored_vectors(store, q, args, "email_id", query, query_model));
  upgrade_with_best_chunks(store, "email", mail_ids, query, query_model, scored);
  keep_best(scored, limit);
  if (scored.empty()) return out;

  std::vector<std::string> kept;
  for (const auto& s : scored) kept.push_back(s.id);
  auto rows = PARVIX_TRY(fetch_email_metadata_rows(store, kept));
  std::unordered_map<std::string, types::EmailRow> by_id;
  for (auto& row : rows) by_id.insert_or_assign(std::to_string(row.id), std::move(row));

  for (auto& s : scored) {
    auto it = by_id.find(s.id);
    if (it == by_id.end()) continue;
    auto text = render_email_chunk(it->second);
    if (!text) continue;
    CandidateChunk c;
    c.chunk_id = "email-" + s.id;
    c.source_type = "email";
    c.source_id = s.id;
    c.text = std::move(*text);
    c.embedding = std::move(s.vector);
    c.title = it->second.subject;
    c.created_at = it->second.effective_ts;
    out.push_back(std::move(c));
  }
  return out;
}

StoreResult<std::vector<CandidateChunk>> fetch_document_vector_candidates(
    const store::ValidatedStore& store, const types::ChatScope& scope, const std::vector<float>& query,
    std::size_t limit, const std::optional<std::string>& query_model) {
  std::vector<CandidateChunk> out;
  if (query.empty()) return out;
  auto doc_query = document_vector_query(scope, static_cast<std::int32_t>(query.size()));
  if (!doc_query) return out;
  auto scored = PARVIX_TRY(scored_vectors(store, doc_query->sql, doc_query->args, "doc_id", query, query_model));
  if (deep_context_enabled() && !scored.empty()) {
    std::vector<std::string> ids;
    for (const auto& s : scored) ids.push_back(s.id);
    upgrade_with_best_chunks(store, "document", ids, query, query_model, scored);
  }
  keep_best(scored, limit);
  if (scored.empty()) return out;

  std::vector<std::string> kept;
  for (const auto& s : scored) kept.push_back(s.id);
  auto docs = PARVIX_TRY(hydrate_documents(store, kept));
  for (auto& s : scored) {
    auto it = docs.find(s.id);
    if (it == docs.end() || it->second.text.empty()) continue;
    CandidateChunk c;
    c.chunk_id = "doc_" + s.id;
    c.source_type = it->second.doc_type;
    c.source_id = s.id;
    c.title = it->second.title;
    c.text = it->second.text;
    c.created_at = it->second.created_at;
    c.embedding = std::move(s.vector);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval
