#pragma once
// The fixed word lists of chat retrieval that keep generic question words from
// being taken for the name of a deal, company or person.
#include <string_view>
#include <unordered_set>

namespace parvix::pipelines::chat::retrieval {

using WordSet = std::unordered_set<std::string_view>;

// 412 generic business and question words (reports, stages, risks, roles, plans,
// time words, sources, verbs, outcomes, commercial terms, fillers).
const WordSet& GENERIC_VOCAB();
// 92 function words, question words and words about deals and tables that never
// name an entity in a question.
const WordSet& QUESTION_STOPWORDS();
// 42 words too common in entity names to identify one ("corp", "group", "deal").
const WordSet& ENTITY_NOISE_WORDS();

}  // namespace parvix::pipelines::chat::retrieval
