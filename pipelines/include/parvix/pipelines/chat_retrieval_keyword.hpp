#pragma once
// The keyword path of chat retrieval: the scope's mails, attachments and
// transcripts as candidates, ranked against the question without a language
// model (BM25, coverage of the question's words, recency and an optional
// hash-encoder similarity); and the first score of vector candidates.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// Transcripts a kind-wide transcript query returns at most.
inline constexpr std::int64_t kKeywordTranscriptLimit = 120;

// The semantic term of keyword scoring: hash-encoder vectors of `dim` slots.
struct LocalDenseOptions {
  std::size_t dim = 384;
  bool enabled = false;
};

// One candidate per mail and attachment of the scope ids and the scope's
// transcripts, each chunk id once, all with score 0.
store::StoreResult<std::vector<types::ChatChunk>> fetch_keyword_candidates_with_scope_ids(
    const store::ValidatedStore& store, const types::ChatScope& scope, const ScopeIds& scope_ids);

// Copies of the candidates that score above 0, best first (then newest, then
// chunk id in byte order).
std::vector<types::ChatChunk> score_keyword_candidates(std::string_view question,
                                                       const std::vector<types::ChatChunk>& candidates,
                                                       const LocalDenseOptions& options);

// Okapi BM25 (k1 1.2, b 0.75, idf ln((N - df + 0.5) / (df + 0.5) + 1)) of each
// candidate's text for the query tokens, in candidate order; all 0 without tokens.
std::vector<double> keyword_bm25_scores(const std::set<std::string>& query_tokens,
                                        const std::vector<types::ChatChunk>& candidates);

// The distinct non-stop-word tokens of a question.
std::set<std::string> question_token_set(std::string_view question);

// Cosine of the query and the candidate's vector (0 unless both have the same
// length and neither is zero) plus 0.02 per question token in its text, at most
// five; none when that is not above 0.
std::optional<types::ChatChunk> vector_candidate_score(const types::CandidateChunk& candidate,
                                                       const std::vector<float>& query_vector,
                                                       const std::set<std::string>& query_tokens);

// vector_candidate_score over the candidates, in their order; nothing is sorted.
std::vector<types::ChatChunk> score_candidates(std::string_view question, const std::vector<float>& query_vector,
                                               const std::vector<types::CandidateChunk>& candidates);

}  // namespace parvix::pipelines::chat::retrieval
