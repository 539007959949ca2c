// Keyword candidates of a chat scope and their BM25-based ranking.
#include "parvix/pipelines/chat_retrieval_keyword.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "chat_retrieval_sql.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"
#include "parvix/pipelines/chat_retrieval_corpus.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"
#include "parvix/pipelines/chat_retrieval_tokens.hpp"

namespace parvix::pipelines::chat::retrieval {

using store::SqlValue;
using store::StoreResult;
using types::ChatChunk;
using types::ChatScopeKind;

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();  // 2^-52

// ---- gathering

void append_mails(std::vector<ChatChunk>& out, const std::vector<types::EmailRow>& rows) {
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
                            .created_at = row.effective_ts});
  }
}

StoreResult<void> append_attachments(const store::ValidatedStore& store, const std::vector<std::string>& ids,
                                     std::vector<ChatChunk>& out) {
  const std::string q = "SELECT id, filename, snippet_first_100_lines, created_at FROM attachments WHERE id IN (" +
                        repeat_placeholders(ids.size()) + ")";
  return sql::each_row(store, q, sql::text_values(ids), [&](const store::Row& row) {
    const auto filename = sql::opt_text(row, "filename");
    const auto snippet = sql::opt_text(row, "snippet_first_100_lines");
    std::string text;
    if (filename && !filename->empty()) text += "Attachment: " + *filename + "\n\n";
    if (snippet) text += clean_email_text(*snippet);
    std::string trimmed(core::unicode::trim(text));
    if (trimmed.empty()) return;
    const std::string id = std::to_string(sql::int_or_zero(row, "id"));
    out.push_back(ChatChunk{.chunk_id = "attachment-" + id,
                            .source_type = "attachment",
                            .source_id = id,
                            .text = std::move(trimmed),
                            .display_source = {},
                            .title = filename,
                            .created_at = sql::int_or_zero(row, "created_at")});
  });
}

constexpr std::string_view kTranscriptSelect =
    "SELECT d.doc_id AS doc_id, d.title AS title, COALESCE(t.transcript_text, '') AS transcript_text, "
    "COALESCE(t.meeting_start_at, d.created_at, 0) AS created_at "
    "FROM documents d LEFT JOIN transcripts t ON (t.doc_id = d.doc_id OR d.external_id = t.meeting_id) "
    "WHERE d.doc_type = 'transcript' ";

// The participants of the joined transcript, each as its trimmed, lower-cased
// key: an object's "email", else its "name", else empty; any other element's text.
constexpr std::string_view kParticipantKeys =
    "(SELECT lower(trim(CASE WHEN j.type = 'object' "
    "THEN COALESCE(json_extract(j.value, '$.email'), json_extract(j.value, '$.name'), '') "
    "ELSE COALESCE(j.value, '') END, char(32, 9, 10, 13))) AS k "
    "FROM json_each(CASE WHEN json_valid(t.participants_json) THEN t.participants_json ELSE '[]' END) j) p ";

struct TranscriptQuery {
  std::string sql;
  std::vector<SqlValue> args;
};

// The transcript query of the scope's kind; none when the kind has no transcripts.
std::optional<TranscriptQuery> transcript_query(const types::ChatScope& scope) {
  const std::string select(kTranscriptSelect);
  const std::string newest = " ORDER BY created_at DESC LIMIT ?";
  const std::string one_per_doc = " GROUP BY d.doc_id ORDER BY created_at DESC LIMIT ?";
  switch (scope.scope_kind) {
    case ChatScopeKind::Selection:
      return std::nullopt;
    case ChatScopeKind::Workspace:
    case ChatScopeKind::Team:
      return TranscriptQuery{select + newest, {kKeywordTranscriptLimit}};
    case ChatScopeKind::Project:
      if (!scope.project_id) return std::nullopt;
      return TranscriptQuery{select +
                                 "AND (d.project_id = ? OR EXISTS (SELECT 1 FROM transcript_project_tags tpt "
                                 "WHERE tpt.doc_id = d.doc_id AND tpt.project_id = ?))" +
                                 one_per_doc,
                             {*scope.project_id, *scope.project_id, kKeywordTranscriptLimit}};
    case ChatScopeKind::Company:
      if (!scope.company_id) return std::nullopt;
      return TranscriptQuery{select + "AND EXISTS (SELECT 1 FROM " + std::string(kParticipantKeys) +
                                 "JOIN company_domains cd ON cd.company_id = ? "
                                 "WHERE p.k = lower(cd.domain) OR (length(p.k) > length(cd.domain) "
                                 "AND substr(p.k, -length(cd.domain) - 1) = '@' || lower(cd.domain)))" +
                                 one_per_doc,
                             {*scope.company_id, kKeywordTranscriptLimit}};
    case ChatScopeKind::Person:
      if (!scope.person_id) return std::nullopt;
      return TranscriptQuery{
          select +
              "AND (EXISTS (SELECT 1 FROM project_team_members ptm JOIN people pe ON pe.id = ? "
              "WHERE ptm.project_id = d.project_id "
              "AND lower(ptm.email) = lower(COALESCE(pe.primary_email, pe.email, ''))) "
              "OR EXISTS (SELECT 1 FROM " +
              std::string(kParticipantKeys) +
              "JOIN people pe ON pe.id = ? "
              "WHERE p.k = lower(COALESCE(pe.primary_email, pe.email, '')) OR p.k = lower(COALESCE(pe.email, '')) "
              "OR (COALESCE(pe.name, '') <> '' AND instr(p.k, lower(pe.name)) > 0)))" +
              one_per_doc,
          {*scope.person_id, *scope.person_id, kKeywordTranscriptLimit}};
    case ChatScopeKind::Transcript: {
      if (!scope.transcript_doc_ids || scope.transcript_doc_ids->empty()) return std::nullopt;
      const auto& ids = *scope.transcript_doc_ids;
      // Picked by hand: taken whole, without a row limit.
      return TranscriptQuery{
          select + "AND d.doc_id IN (" + repeat_placeholders(ids.size()) + ") ORDER BY created_at DESC",
          sql::text_values(ids)};
    }
    case ChatScopeKind::AllProjects:
      return TranscriptQuery{select + "AND ((d.project_id IS NOT NULL AND " + sql::live_project("d.project_id") +
                                 ") OR EXISTS (SELECT 1 FROM transcript_project_tags tpt WHERE tpt.doc_id = d.doc_id "
                                 "AND tpt.project_id IS NOT NULL AND " +
                                 sql::live_project("tpt.project_id") + "))" + one_per_doc,
                             {kKeywordTranscriptLimit}};
  }
  return std::nullopt;
}

StoreResult<void> append_transcripts(const store::ValidatedStore& store, const types::ChatScope& scope,
                                     std::vector<ChatChunk>& out) {
  auto query = transcript_query(scope);
  if (!query) return {};
  std::vector<TranscriptRow> rows;
  PARVIX_TRY(sql::each_row(store, query->sql, query->args,
                           [&](const store::Row& row) { rows.push_back(read_transcript_row(row)); }));
  auto chunks = transcript_rows_to_chunks(rows);
  out.insert(out.end(), std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
  return {};
}

// ---- scoring

// (cosine + 1) / 2 of two hash-encoder vectors; 0.5 when they cannot be compared.
double semantic_similarity(const std::vector<float>& q, const std::vector<float>& c) {
  if (q.empty() || q.size() != c.size()) return 0.5;
  double dot = 0, nq = 0, nc = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    dot += double(q[i]) * double(c[i]);
    nq += double(q[i]) * double(q[i]);
    nc += double(c[i]) * double(c[i]);
  }
  if (nq <= kEpsilon || nc <= kEpsilon) return 0.5;
  return std::clamp((dot / (std::sqrt(nq) * std::sqrt(nc)) + 1) / 2, 0.0, 1.0);
}

}  // namespace

StoreResult<std::vector<ChatChunk>> fetch_keyword_candidates_with_scope_ids(const store::ValidatedStore& store,
                                                                            const types::ChatScope& scope,
                                                                            const ScopeIds& scope_ids) {
  const auto& [email_ids, attachment_ids] = scope_ids;
  std::vector<ChatChunk> out;
  if (!email_ids.empty()) append_mails(out, PARVIX_TRY(fetch_email_metadata_rows(store, email_ids)));
  if (!attachment_ids.empty()) PARVIX_TRY(append_attachments(store, attachment_ids, out));
  PARVIX_TRY(append_transcripts(store, scope, out));
  std::unordered_set<std::string> seen;
  std::erase_if(out, [&](const ChatChunk& c) { return !seen.insert(c.chunk_id).second; });
  return out;
}

std::vector<double> keyword_bm25_scores(const std::set<std::string>& query, const std::vector<ChatChunk>& candidates) {
  const std::size_t n = candidates.size();
  std::vector<double> scores(n, 0.0);
  if (query.empty()) return scores;
  std::vector<std::unordered_map<std::string, std::size_t>> tf(n);
  std::vector<double> dl(n);
  double total_len = 0;
  std::unordered_map<std::string, std::size_t> df;
  for (std::size_t i = 0; i < n; ++i) {
    const auto tokens = tokenize_non_stopwords(candidates[i].text);
    dl[i] = static_cast<double>(std::max<std::size_t>(tokens.size(), 1));
    total_len += dl[i];
    for (const auto& t : tokens) ++tf[i][t];
    for (const auto& [t, _] : tf[i]) ++df[t];
  }
  const double avgdl = std::max(total_len / static_cast<double>(n), 1e-9);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (const auto& t : query) {
      const auto d = df.find(t);
      const auto f = tf[i].find(t);
      if (d == df.end() || f == tf[i].end()) continue;
      const double dfv = static_cast<double>(d->second), tfv = static_cast<double>(f->second);
      const double idf = std::log((static_cast<double>(n) - dfv + 0.5) / (dfv + 0.5) + 1);
      sum += idf * tfv * 2.2 / std::max(tfv + 1.2 * (0.25 + 0.75 * dl[i] / avgdl), 1e-9);
    }
    scores[i] = std::max(sum, 0.0);
  }
  return scores;
}

std::set<std::string> question_token_set(std::string_view question) {
  auto tokens = tokenize_non_stopwords(question);
  return std::set<std::string>(std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()));
}

std::vector<ChatChunk> score_keyword_candidates(std::string_view question, const std::vector<ChatChunk>& candidates,
                                                const LocalDenseOptions& options) {
  if (candidates.empty()) return {};
  const auto query = question_token_set(question);
  const auto bm25 = keyword_bm25_scores(query, candidates);
  double bm25_max = *std::max_element(bm25.begin(), bm25.end());
  if (!(bm25_max > kEpsilon)) bm25_max = 1;

  std::int64_t tmin = candidates.front().created_at, tmax = tmin;
  for (const auto& c : candidates) {
    tmin = std::min(tmin, c.created_at);
    tmax = std::max(tmax, c.created_at);
  }
  const double range = std::max<double>(static_cast<double>(tmax) - static_cast<double>(tmin), 1.0);

  EmbedCache::Vector question_vector;
  if (options.enabled) question_vector = cached_embed_text(question, options.dim);

  std::vector<ChatChunk> out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    const double norm_bm25 = bm25[i] / bm25_max;
    const double coverage =
        query.empty() ? 0.0 : std::min(1.0, double(count_token_matches(c.text, query)) / double(query.size()));
    const double recency = (static_cast<double>(c.created_at) - static_cast<double>(tmin)) / range;
    double score;
    if (options.enabled) {
      const auto candidate_vector = cached_embed_text(c.text, options.dim);
      const double semantic = 0.2 * semantic_similarity(*question_vector, *candidate_vector);
      score = 0.68 * norm_bm25 + 0.09 * coverage + 0.03 * recency + semantic;
    } else {
      score = 0.82 * norm_bm25 + 0.12 * coverage + 0.06 * recency;
    }
    if (!(score > 0)) continue;
    out.push_back(c);
    out.back().score = score;
  }
  std::stable_sort(out.begin(), out.end(), [](const ChatChunk& a, const ChatChunk& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.chunk_id < b.chunk_id;
  });
  return out;
}

std::optional<ChatChunk> vector_candidate_score(const types::CandidateChunk& candidate,
                                                const std::vector<float>& query_vector,
                                                const std::set<std::string>& query_tokens) {
  double similarity = 0;
  if (!query_vector.empty() && query_vector.size() == candidate.embedding.size())
    similarity = cosine_similarity(query_vector, candidate.embedding);
  const double bonus = 0.02 * double(std::min<std::size_t>(count_token_matches(candidate.text, query_tokens), 5));
  const double score = similarity + bonus;
  if (!(score > 0)) return std::nullopt;
  return ChatChunk{.chunk_id = candidate.chunk_id,
                   .source_type = candidate.source_type,
                   .source_id = candidate.source_id,
                   .text = candidate.text,
                   .display_source = {},
                   .title = candidate.title,
                   .created_at = candidate.created_at,
                   .score = score};
}

std::vector<ChatChunk> score_candidates(std::string_view question, const std::vector<float>& query_vector,
                                        const std::vector<types::CandidateChunk>& candidates) {
  const auto tokens = question_token_set(question);
  std::vector<ChatChunk> out;
  for (const auto& c : candidates)
    if (auto scored = vector_candidate_score(c, query_vector, tokens)) out.push_back(std::move(*scored));
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval
