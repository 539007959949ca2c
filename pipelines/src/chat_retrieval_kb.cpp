// Knowledge-base candidates, product-help intent and the user-KB citation guard.
#include "parvix/pipelines/chat_retrieval_kb.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

#include "chat_retrieval_sql.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_patterns.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/chat_retrieval_tokens.hpp"
#include "parvix/pipelines/embedding_label.hpp"
#include "parvix/pipelines/kb_indexer.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

using store::Row;
using store::SqlValue;
using store::StoreResult;
using types::CandidateChunk;

constexpr double kGuardKeepScore = 0.8;
constexpr std::size_t kQuestionPreviewChars = 80;
// The most neighbours sqlite-vec answers in one query; asking more fails it.
constexpr std::size_t kMaxNeighbours = 4096;

constexpr std::string_view kProductHelpWords[] = {"parvix", "this app", "the app"};
constexpr std::string_view kKnowledgeBaseWords[] = {
    "playbook",   "knowledge base", "methodology",    "template",           "battlecard",  "battle card", "best practice",
    "checklist",  "talk track",     "talking points", "case study",         "objection handling", "positioning",
    "messaging"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

const core::Regex* coaching_re() {
  static const auto re = [] {
    auto compiled = core::Regex::compile(
        R"(\b(how (do|can|should|would) (i|we)|how to|what (should|do) (i|we) (say|do|send|write|offer)|where (do|can) (i|we))\b)");
    if (!compiled) spdlog::error("chat retrieval: pattern coaching failed to compile: {}", compiled.error().message);
    return compiled ? std::optional<core::Regex>(std::move(*compiled)) : std::nullopt;
  }();
  return re ? &*re : nullptr;
}

// Both the guard and the file collapse: off only for exactly "0".
bool kb_citation_guard_enabled() {
  auto raw = core::env::read("PARVIX_CHAT_KB_CITATION_GUARD");
  return !raw || core::unicode::trim(*raw) != "0";
}

// The file's stem as source id and title; a path without one is its own id, untitled.
std::pair<std::string, std::optional<std::string>> file_identity(const std::string& path) {
  if (core::unicode::is_valid_utf8(path)) {
    std::string stem = std::filesystem::path(path).stem().string();
    if (!stem.empty()) return {stem, stem};
  }
  return {path, std::nullopt};
}

// Whether the knowledge base was indexed with the question vector's model (or
// records none).
bool index_model_matches(const store::ValidatedStore& store, const std::optional<std::string>& query_model) {
  if (!query_model) return true;
  auto settings = store::get_settings(store);
  if (!settings) return true;
  const auto& indexed = settings->knowledge_base.active_embedding_model;
  if (!indexed || !vector_label_is_stale(*indexed, *query_model)) return true;
  spdlog::debug("kb: question vector's model differs from index model; skipping corpus indexed_with={} "
                "querying_with={}",
                *indexed, *query_model);
  return false;
}

StoreResult<std::vector<std::int64_t>> nearest_ids(const store::ValidatedStore& store, const std::string& table,
                                                   const std::vector<float>& query, std::int64_t k) {
  const auto blob = store::encode_embedding(query);
  // sqlite-vec takes the neighbour count from "k = ?": this SQLite does not
  // hand a LIMIT to the virtual table.
  return sql::int_column(store, "SELECT id FROM " + table + " WHERE embedding MATCH vec_f32(?) AND k = ? ORDER BY distance",
                         {SqlValue(blob), SqlValue(k)});
}

StoreResult<std::vector<CandidateChunk>> corpus_candidates(const store::ValidatedStore& store,
                                                           const std::vector<float>& query, std::string_view source,
                                                           std::string_view prefix, std::string_view source_type,
                                                           std::size_t limit) {
  const std::string table = kb::vector_table_name(static_cast<std::uint32_t>(query.size()));
  const std::size_t wanted = limit >= kMaxNeighbours / 4 ? kMaxNeighbours : std::max<std::size_t>(limit * 4, 20);
  const auto k = static_cast<std::int64_t>(wanted);
  auto ids = PARVIX_TRY(nearest_ids(store, table, query, k));
  std::vector<CandidateChunk> out;
  if (ids.empty()) return out;

  const std::string q =
      "SELECT c.id AS chunk_id, c.content AS chunk_text, f.path AS path, f.indexed_at AS indexed_at, "
      "v.embedding AS embedding FROM kb_chunks c INNER JOIN kb_files f ON f.id = c.file_id "
      "INNER JOIN " +
      table + " v ON v.id = c.id WHERE f.source = ? AND c.id IN (" + repeat_placeholders(ids.size()) + ")";
  std::vector<SqlValue> args{std::string(source)};
  args.insert(args.end(), ids.begin(), ids.end());
  PARVIX_TRY(sql::each_row(store, q, args, [&](const Row& row) {
    const std::int64_t id = sql::int_or_zero(row, "chunk_id");
    auto blob = row.get<store::Blob>("embedding");
    if (id == 0 || !blob || blob->size() < 4) return;
    auto [source_id, title] = file_identity(sql::opt_text(row, "path").value_or(""));
    CandidateChunk c;
    c.chunk_id = std::string(prefix) + std::to_string(id);
    c.source_type = std::string(source_type);
    c.source_id = std::move(source_id);
    c.text = sql::opt_text(row, "chunk_text").value_or("");
    c.embedding = store::decode_embedding(*blob);
    c.title = std::move(title);
    c.created_at = sql::int_or_zero(row, "indexed_at");
    out.push_back(std::move(c));
  }));
  return out;
}

// Whether a user knowledge-base chunk below the keep score is tied to the question.
bool kb_chunk_connected(const types::ChatChunk& chunk, const std::set<std::string>& distinctive) {
  if (distinctive.empty()) return false;
  if (chunk.title && title_matches_distinctive_tokens(*chunk.title, distinctive)) return true;
  const std::string text = core::unicode::to_lower(chunk.text);
  return std::any_of(distinctive.begin(), distinctive.end(),
                     [&](const std::string& t) { return text.find(t) != std::string::npos; });
}

}  // namespace

std::vector<CandidateChunk> fetch_kb_corpus_candidates(const store::ValidatedStore& store,
                                                       const std::vector<float>& query, std::string_view source,
                                                       std::string_view chunk_id_prefix, std::string_view source_type,
                                                       std::size_t limit, const std::optional<std::string>& query_model) {
  if (query.empty() || !index_model_matches(store, query_model)) return {};
  auto candidates = corpus_candidates(store, query, source, chunk_id_prefix, source_type, limit);
  if (!candidates) {
    spdlog::debug("kb: chat candidates unavailable source={} error={}", source, candidates.error().text());
    return {};
  }
  return std::move(*candidates);
}

std::vector<CandidateChunk> fetch_user_kb_candidates(const store::ValidatedStore& store,
                                                     const std::vector<float>& query, std::size_t limit,
                                                     const std::optional<std::string>& query_model) {
  return fetch_kb_corpus_candidates(store, query, kb::kSourceUser, "kb-", "kb", limit, query_model);
}

bool question_has_product_help_intent(std::string_view question) {
  const std::string lower = core::unicode::to_lower(question);
  if (contains_any(lower, kProductHelpWords)) return true;
  const core::Regex* usage = USAGE_PHRASE_RE();
  return usage && usage->is_match(lower);
}

void apply_user_kb_citation_guard(std::string_view question, std::vector<types::ChatChunk>& chunks,
                                  bool structured_context_present) {
  if (!structured_context_present || !kb_citation_guard_enabled()) return;
  if (std::none_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.source_type == "kb"; })) return;
  const std::string lower = core::unicode::to_lower(question);
  if (contains_any(lower, kKnowledgeBaseWords)) return;
  if (const core::Regex* coaching = coaching_re(); coaching && coaching->is_match(lower)) return;

  const auto distinctive = distinctive_question_tokens(question);
  const std::size_t before = chunks.size();
  std::erase_if(chunks, [&](const types::ChatChunk& c) {
    return c.source_type == "kb" && c.score < kGuardKeepScore && !kb_chunk_connected(c, distinctive);
  });
  if (const std::size_t dropped = before - chunks.size(); dropped > 0)
    spdlog::info(
        "User-KB citation guard: dropped KB chunks with no connection to a structured-context-grounded question "
        "dropped={} question_preview={}",
        dropped, core::unicode::prefix_chars(question, kQuestionPreviewChars));
}

std::vector<types::ChatCitation> collapse_kb_file_citations(std::vector<types::ChatCitation> citations) {
  if (!kb_citation_guard_enabled()) return citations;
  std::set<std::pair<std::string, std::string>> seen;
  std::erase_if(citations, [&](const types::ChatCitation& c) {
    if (c.source_type != "kb" && c.source_type != "product_help") return false;
    return !seen.emplace(c.source_type, c.source_id).second;
  });
  return citations;
}

}  // namespace parvix::pipelines::chat::retrieval
