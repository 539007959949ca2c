#pragma once
// The text side of entity resolution: a question broken into candidate names,
// names broken into matching tokens, and whole-word containment.
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::chat::retrieval::entity_resolution {

// One candidate entity name of a question.
struct QuestionCandidate {
  std::string text;     // lower-cased
  bool quoted = false;  // from a quoted phrase rather than a single word

  bool operator==(const QuestionCandidate&) const = default;
};

// True when the needle occurs in the haystack with neither a letter nor a
// number right before or after it (the underscore counts as a boundary).
// Case-sensitive: callers lower-case both texts first.
bool contains_word_bounded(std::string_view haystack, std::string_view needle);

// The lower-cased pieces between characters that are neither letters nor
// numbers, in text order with repeats: all-digit pieces only from 4 digits and
// never a year 1900..2099, other pieces only from 3 bytes, entity noise words
// dropped, and with `drop_generic` the question stop words and generic words too.
std::vector<std::string> tokenize_for_matching(std::string_view text, bool drop_generic);

// Quoted phrases first, then the question's distinctive words; each text once.
std::vector<QuestionCandidate> extract_question_candidates(std::string_view question);

}  // namespace parvix::pipelines::chat::retrieval::entity_resolution
