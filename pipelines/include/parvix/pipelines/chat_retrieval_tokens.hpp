#pragma once
// The content words of a question or chunk.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::chat::retrieval {

// The text cut at every character that is neither a Unicode letter nor a
// number, each piece lower-cased, empty pieces and 29 stop words dropped; text
// order and repeats are kept.
std::vector<std::string> tokenize_non_stopwords(std::string_view text);

// The question's tokens that can tie a source to it: those of
// tokenize_non_stopwords that are neither QUESTION_STOPWORDS nor GENERIC_VOCAB.
std::set<std::string> distinctive_question_tokens(std::string_view question);

// Whether one of the title's tokens is a distinctive question token.
bool title_matches_distinctive_tokens(std::string_view title, const std::set<std::string>& distinctive);

}  // namespace parvix::pipelines::chat::retrieval
