#pragma once
// A project's mail and documents as chat context: the whole corpus when it fits
// the budget, the most recent mails forced into a selection, and the row
// readers that other retrieval steps share (mail rows, transcript rows,
// commitment lines).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// How many recent mails the planner forces into the selection.
inline constexpr std::int64_t kRecentProjectEmails = 3;
// A project with more qualifying mails than this never gets its full corpus.
inline constexpr std::int64_t kFullCorpusMaxEmails = 400;
// Characters kept of one note or transcript in the full corpus.
inline constexpr std::size_t kFullCorpusDocChars = 48000;
// Commitment lines handed to the answer prompt.
inline constexpr std::int64_t kRelevantCommitmentsLimit = 20;

// The mails with these ids (decimal) for rendering: the stored mail artifact's
// content as body when there is one, else the preview; one row per matching
// artifact, in the database's order. No ids, no query.
store::StoreResult<std::vector<types::EmailRow>> fetch_email_metadata_rows(const store::ValidatedStore& store,
                                                                           const std::vector<std::string>& ids);

// One row of a transcript query (columns doc_id, title, transcript_text, created_at).
struct TranscriptRow {
  std::string doc_id;
  std::optional<std::string> title;
  std::optional<std::string> transcript_text;
  std::int64_t created_at = 0;
};
// An unreadable column reads as empty, none or 0.
TranscriptRow read_transcript_row(const store::Row& row);
// "transcript-<doc id>" chunks with a "Meeting: " and a "Date: " head; rows
// without an id or with a blank text give none.
std::vector<types::ChatChunk> transcript_rows_to_chunks(const std::vector<TranscriptRow>& rows);

// The newest 20 commitments recorded against the scope's mails.
store::StoreResult<std::vector<std::string>> fetch_relevant_commitments(const store::ValidatedStore& store,
                                                                        const types::ChatScope& scope);

// The project's newest human mails (not automated, with new content, not
// superseded) as chunks of score 0.01. Found through tags and the mail's
// document unless PARVIX_CHAT_RECENCY_DOC_FALLBACK is "0" or that query
// fails; then through tags only.
store::StoreResult<std::vector<types::ChatChunk>> fetch_recent_project_email_chunks(const store::ValidatedStore& store,
                                                                                    std::int64_t project_id,
                                                                                    std::int64_t limit);

// Adds the recent chunks that are not selected yet at the end, removes repeated
// content, and while over the limit drops the lowest-scoring chunk that is not
// one of the added ones. No recent chunks leaves the selection untouched.
void merge_recency_chunks(std::vector<types::ChatChunk>& selected, const std::vector<types::ChatChunk>& recent,
                          std::size_t limit);

// Every qualifying mail and every note and transcript of the project, oldest
// first, when there are at most 400 mails and the estimate fits the budget;
// none otherwise (or when there is nothing).
store::StoreResult<std::optional<std::vector<types::ChatChunk>>> full_corpus_project_chunks_with_budget(
    const store::ValidatedStore& store, std::int64_t project_id, std::optional<std::uint64_t> token_budget,
    std::size_t per_doc_chars);

}  // namespace parvix::pipelines::chat::retrieval
