#pragma once
// The chat sources that work from stored vectors: the vector chunks of the
// scope's mails, attachments and transcripts, one vector per mail, and one
// vector per document. They give unscored candidates that keep their vectors.
//
// Every source that compares vectors takes the question vector's model label
// when the caller knows it: stored vectors whose label names another model are
// then skipped, since two models can share a vector length. Without a label
// only the length decides.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// Document vectors read at most for a workspace or all projects.
inline constexpr std::int64_t kDocVectorScanLimit = 20000;

// The vector-chunk ids (decimal, row order) of the scope's mails, attachments
// and transcripts; no ids, no query.
store::StoreResult<std::vector<std::string>> gather_eligible_chunk_ids_with_scope_ids(
    const store::ValidatedStore& store, const types::ChatScope& scope, const ScopeIds& scope_ids);

// The vector chunks with these ids that have a vector, titled by the mail's
// subject, the attachment's file name or the transcript's title.
store::StoreResult<std::vector<types::CandidateChunk>> fetch_candidate_chunks(
    const store::ValidatedStore& store, const std::vector<std::string>& chunk_ids,
    const std::optional<std::string>& query_model = {});

// The `limit` scope mails whose vectors are closest to the question, rendered
// as "email-<id>" candidates. Any failure fails the source as a whole.
store::StoreResult<std::vector<types::CandidateChunk>> fetch_email_vector_candidates(
    const store::ValidatedStore& store, const std::vector<float>& query, std::size_t limit, const ScopeIds& scope_ids,
    const std::optional<std::string>& query_model = {});

// The `limit` documents of the scope (transcripts and notes) whose vectors are
// closest to the question, as "doc_<id>" candidates with their text.
store::StoreResult<std::vector<types::CandidateChunk>> fetch_document_vector_candidates(
    const store::ValidatedStore& store, const types::ChatScope& scope, const std::vector<float>& query,
    std::size_t limit, const std::optional<std::string>& query_model = {});

}  // namespace parvix::pipelines::chat::retrieval
