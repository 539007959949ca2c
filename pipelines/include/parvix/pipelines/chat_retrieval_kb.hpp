#pragma once
// Knowledge-base candidates of a chat question (the user's knowledge folders
// and the built-in product help), the test for questions about using the
// product, and the guard that keeps unrelated knowledge-base excerpts out of
// answers the structured context already grounds.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// Nearest-neighbour chunks of one knowledge-base corpus (files of `source`),
// max(4 × limit, 20) neighbours asked, as candidates "<prefix><chunk id>" of
// `source_type`. Never fails: any failure gives fewer candidates, down to
// none. With the question vector's model label, a knowledge base indexed with
// another model gives none.
std::vector<types::CandidateChunk> fetch_kb_corpus_candidates(const store::ValidatedStore& store,
                                                              const std::vector<float>& query,
                                                              std::string_view source, std::string_view chunk_id_prefix,
                                                              std::string_view source_type, std::size_t limit,
                                                              const std::optional<std::string>& query_model = {});

// The user's own knowledge folders: source "user", prefix "kb-", type "kb".
std::vector<types::CandidateChunk> fetch_user_kb_candidates(const store::ValidatedStore& store,
                                                            const std::vector<float>& query, std::size_t limit,
                                                            const std::optional<std::string>& query_model = {});

// Whether the question is about using the product itself (it names the app or
// asks how to do something).
bool question_has_product_help_intent(std::string_view question);

// With a structured context, drops the user knowledge-base chunks ("kb") below
// 0.8 that share no distinctive word with the question, unless the question
// asks for knowledge-base material or coaching. Off with
// PARVIX_CHAT_KB_CITATION_GUARD "0".
void apply_user_kb_citation_guard(std::string_view question, std::vector<types::ChatChunk>& chunks,
                                  bool structured_context_present);

// One citation per knowledge-base or product-help file (the first), other
// citations untouched, order kept. Off with PARVIX_CHAT_KB_CITATION_GUARD "0".
std::vector<types::ChatCitation> collapse_kb_file_citations(std::vector<types::ChatCitation> citations);

}  // namespace parvix::pipelines::chat::retrieval
