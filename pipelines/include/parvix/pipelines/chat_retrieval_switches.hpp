#pragma once
// The switches every part of chat retrieval reads: the user's chat retrieval
// settings with their environment overrides, the token budgets, and the small
// list and text helpers the queries and scorers share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/settings.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::retrieval {

// Replaces the process-wide chat retrieval settings (none until the first call).
void apply_chat_retrieval_settings(std::optional<core::ChatRetrievalConfig> settings);
// What deep context falls back to when neither the environment nor the
// settings decide; the desktop program sets it, the daemon never does.
void set_deep_context_derived_default(bool on);
bool deep_context_derived_default();

// PARVIX_CHAT_DEEP_CONTEXT ("1" only), else the settings, else the derived default.
bool deep_context_enabled();
// Off whenever deep context is off; else PARVIX_CHAT_AGENTIC_SEARCH (off only
// for "0"), else the settings, else on.
bool agentic_search_enabled();
bool all_projects_doc_vectors_enabled();
bool all_projects_email_quota_enabled();
bool recency_doc_fallback_enabled();
// Whether entity resolution is kept from pulling other deals into a pinned chat.
bool strict_entity_scope_enabled();

// PARVIX_CHAT_FULL_CORPUS_TOKENS: at least 10000, else 120000.
std::uint64_t full_corpus_token_budget();

// The estimated cost of a chunk: its text bytes / 4, plus 64.
std::uint64_t estimate_chunk_tokens(const types::ChatChunk& chunk);
// How many of the ranked chunks to keep with deep context on: the first `limit`
// always, then more while the running estimate stays within
// PARVIX_CHAT_CONTEXT_TOKENS (at least 1000, else 60000).
std::size_t deep_context_select_count(const std::vector<types::ChatChunk>& chunks, std::size_t limit);

// "?,?,?" for 3; the empty text for 0.
std::string repeat_placeholders(std::size_t n);
// How many members of `tokens` occur anywhere in the lower-cased text; each counts once.
std::size_t count_token_matches(std::string_view text, const std::set<std::string>& tokens);
// The first occurrence of each id, in order, compared exactly.
std::vector<std::string> dedupe_ids(const std::vector<std::string>& ids);

}  // namespace parvix::pipelines::chat::retrieval
